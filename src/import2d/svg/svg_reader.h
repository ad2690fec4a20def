#pragma once
// The SVG reader: a small tag scanner over the file text (not an XML parser) that emits one
// BezierPath per drawn element as it reads. Only the text, the open groups and the outlines are
// held, so memory follows the output. Linear in the file size; any broken input ends with no
// outlines and one log line.
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "outlines/bezier_path.h"
#include "outlines/packed_outlines.h"
#include "platform/matrix.h"

constexpr float kSvgUnset = 3.4028235e38f;
constexpr Vec2 kSvgUnsetPoint(kSvgUnset, kSvgUnset);
constexpr int kSvgMaxDepth = 512;
// Past these a file is refused as too complex (items emitted, points in them).
constexpr size_t kSvgMaxItems = 2000000;
constexpr size_t kSvgMaxPoints = 20000000;
// Elements with a point farther from the origin than this (millimetres) are left out.
constexpr float kSvgMaxCoordinate = 1e7f;

// Thrown inside the reader for a number that does not read; never leaves collectOutlines.
struct SvgConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Thrown inside the reader past the item or point cap; never leaves collectOutlines.
struct SvgTooComplex : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A keyword of a CSS value: the same letters as `lower`, in any ASCII case.
bool svgKeyword(std::string_view text, std::string_view lower);
// Whether a value reads in the grammar of a presentation property the reader uses (fill, fill-rule,
// clip-rule, display, visibility, transform-origin and a style's transform), keywords in any case:
// CSS drops a declaration that does not, as if it were not written. Other properties take any value.
bool svgPresentationValid(std::string_view property, std::string_view value);
// A number of path data: leading white space and one '+' skipped, then the longest decimal prefix
// (C locale), a point with no digit after it allowed ("10."); units after it are ignored. Empty
// text, "inf", "nan", hexadecimal floats and out-of-range values throw. Every other value (lengths,
// lists, transforms) takes CSS's number, where "10." and "1.e1" do not read.
float svgReadFloat(std::string_view text);
// A length's number and unit, white space around it dropped: the unit's size in user units (CSS
// pixels) for px, mm, cm, in, pt, pc, em and ex in any case, 1 for a plain number, or a percentage.
// Throws for a value without a CSS number and for any other unit, which the reader
// ignores as rsvg does.
struct SvgLengthParts {
    float number = 0, px = 1;
    bool plain = true, percent = false;
};
SvgLengthParts svgLengthParts(std::string_view text);
// A length attribute in user units, read by svgLengthParts (a percentage of reference, or the
// number itself when reference is 0). False for the keywords auto, inherit, initial and unset,
// which leave the attribute's default; throws as svgLengthParts does and for a length beyond the
// float range.
bool svgLength(std::string_view text, float reference, float& value);
// A use's place as rsvg reads it: the length at the start of text (a CSS number and its unit),
// whatever follows ignored ("25." is 25); throws as svgLength does when no length starts it.
float svgLeadingLength(std::string_view text, float reference);
struct SvgTransformStep {
    std::string name;
    std::vector<float> numbers;
};

// A transform list read whole. In the attribute's grammar: matrix, translate, scale, rotate, skewX
// and skewY of plain numbers, white space or one comma between functions. In CSS's (css true, a
// style declaration): "none", the same functions and translateX/Y, scaleX/Y and skew, arguments
// between commas, lengths plain or in px, angles plain or in deg, rad or grad. Steps come out as
// the attribute's functions in user units and degrees. False, steps empty, when any part does not
// read: a list with garbage, a unit the grammar lacks or a wrong count of arguments is no
// transform at all, as rsvg reads it.
bool readSvgTransform(std::string_view text, bool css, std::vector<SvgTransformStep>& steps);
// Numbers between white space and at most one comma, each a CSS number (as a length's), and numbers
// written on without a separator ("10-5", ".5.5") read as well. Units after a number are ignored.
// At an error (a doubled, leading or trailing comma, a piece that is no number) it throws, or,
// given whole, returns the numbers before it with *whole false.
std::vector<float> splitNumbers(std::string_view text, bool* whole = nullptr);

struct SvgMatrix {
    float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    static SvgMatrix multiply(const SvgMatrix& a, const SvgMatrix& b);
    Vec2 map(const Vec2& p) const { return {p.x * m[0] + p.y * m[3] + m[6], p.x * m[1] + p.y * m[4] + m[7]}; }
};

struct SvgBox {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    static SvgBox unset() { return {kSvgUnset, kSvgUnset, kSvgUnset, kSvgUnset}; }
    bool isUnset() const { return maxX == kSvgUnset && maxY == kSvgUnset; }
    // Grows by one point the way the region walk does (unset corners first become the point).
    void grow(const Vec2& p);
};

// Names and values are views into the reader's text, which outlives every map made from it.
using SvgAttributeMap = std::map<std::string_view, std::string_view>;

class SVGContainer;

// The namespace prefixes a file declares (xmlns:prefix anywhere in it): those bound to XLink's
// namespace, and those bound to any other.
struct SvgPrefixes {
    std::vector<std::string> xlink, other;
};

// A root width or height: millimetres and the same length in user units.
struct SvgLength {
    float millimetres = 0, userUnits = 0;
};
// Scale and shift that fit a viewBox of the given size into a viewport as preserveAspectRatio says.
void fitViewBox(const Vec2& box, const Vec2& viewport, std::string_view aspect, Vec2& scale, Vec2& shift);
// False for a missing unit-less prefix, a size that is not positive, a percentage or an unknown unit.
bool svgRootLength(std::string_view text, SvgLength& out);

class SVGItem {
public:
    SvgMatrix matrix;
    SVGItem* parent = nullptr;
    BezierContour contour;
    SvgBox region;
    bool evenOdd = false;  // fill rule, its own or inherited (nonzero when nothing says)
    // The first attribute whose value is no usable number, left at its default while building.
    std::string_view unreadName, unreadValue;

    virtual ~SVGItem() = default;
    virtual void build(const SvgAttributeMap& attributes) = 0;
    virtual bool accepts(const SvgAttributeMap& attributes) const = 0;
    virtual bool isContainer() const { return false; }
    virtual bool isGroup() const { return false; }
};

class SVGShape : public SVGItem {
public:
    const float third = 0.33333334f;

    void build(const SvgAttributeMap& attributes) override;
    virtual void parseAttributes(const SvgAttributeMap& attributes) = 0;
    virtual void buildPoints() = 0;
    void computeBounds();
    void addPoint(const Vec2& point, const Vec2& in, const Vec2& out);
    void setOutHandle(const Vec2& position, int index);
    // Top, right, bottom, left with handles kappa x radius along the tangents; then the matrix.
    void addEllipsePoints(float cx, float cy, float rx, float ry, float kappa);
    // Reads a length attribute into the field when present and not a keyword; a percentage is of
    // the viewport's width (axis 0), height (1) or normalised diagonal (2).
    void readNumber(const char* name, const SvgAttributeMap& attributes, float& field, int axis);
};

class SVGCircle : public SVGShape {
public:
    float kappa = 0.5523f, cx = 0, cy = 0, r = 0;
    // A missing centre or radius is 0 (a circle without a radius draws nothing).
    bool accepts(const SvgAttributeMap&) const override { return true; }
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
};

class SVGEllipse : public SVGShape {
public:
    float cx = 0, cy = 0, rx = 0, ry = 0, kappa = 0.5523f;
    bool accepts(const SvgAttributeMap&) const override { return true; }
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
};

class SVGLine : public SVGShape {
public:
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool accepts(const SvgAttributeMap&) const override { return true; }
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
    void lineTo(float ax, float ay, float bx, float by);
};

class SVGRect : public SVGLine {
public:
    float x = 0, y = 0, width = 0, height = 0, rx = 0, ry = 0;
    bool accepts(const SvgAttributeMap& a) const override { return a.count("width") != 0; }
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
    void buildRounded();
};

class SVGPolyline : public SVGLine {
public:
    std::vector<Vec2> points;
    bool closed = true;
    bool accepts(const SvgAttributeMap& a) const override { return a.count("points") != 0; }
    void build(const SvgAttributeMap& attributes) override;
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void parsePoints(std::string_view text);
    void buildPoints() override;
};

class SVGPolygon : public SVGPolyline {
public:
    void parseAttributes(const SvgAttributeMap& attributes) override;
};

struct SvgPathCommand {
    char letter = 0;
    std::vector<float> numbers;
};

// Path data is read token by token: from any token's start the same tokens follow, so a subpath
// is read straight from the text without a token list. False at the end; pos moves past the token.
struct SvgPathToken {
    size_t offset = 0, length = 0;
};
bool nextSvgPathToken(std::string_view d, size_t& pos, SvgPathToken& token);

class SVGPath : public SVGLine {
public:
    std::vector<SvgPathCommand> commands;
    Vec2 currentPoint, startPoint;
    bool lastWasQuadratic = false, lastWasCubic = false;

    // The path's "d" text (a view into the reader's text, leading spaces dropped), where this
    // subpath's tokens start, where the next subpath's start (npos when none) and the offset its
    // first relative moveto pair gets (the previous subpath's end point).
    std::string_view data;
    bool hasData = false;
    size_t firstOffset = 0;
    size_t nextOffset = std::string_view::npos;
    Vec2 moveOffset;

    bool accepts(const SvgAttributeMap& a) const override { return a.count("d") != 0; }
    void build(const SvgAttributeMap& attributes) override;
    void parseAttributes(const SvgAttributeMap& attributes) override;
    void buildPoints() override;
    // True when another subpath of at least 3 characters follows.
    bool hasMore() const;
    // A new item for the next subpath, starting at the exact absolute position.
    std::unique_ptr<SVGPath> nextSubpath() const;
    // Once built: the commands go.
    void releaseWorkData() { std::vector<SvgPathCommand>().swap(commands); }
    bool unfilled = false;  // fill none: a subpath without Z stays open

private:
    bool moved_ = false;
    Vec2 lastQuadControl_;
    void readSubpath();
    void runCommand(char letter, const float* n, bool relative);
    void moveTo(const Vec2& p);
    void lineToPoint(const Vec2& p);
    void curveTo(const Vec2& c1, const Vec2& c2, const Vec2& p);
    void quadTo(const Vec2& q, const Vec2& p);
    void arcTo(float rx, float ry, float angle, float largeArc, float sweep, const Vec2& p);
    void appendArcPieces(float rx, float ry, const Vec2& centre, float theta, float step, float phi, int n);
    void closePath();
};

float vectorAngle(const Vec2& u, const Vec2& v);

class SVGG;

class SVGContainer : public SVGItem {
public:
    bool viewBoxActive = true;
    SVGContainer* current = this;
    std::vector<SvgTransformStep> transformSteps;
    SvgAttributeMap attributes;
    // Box of every point and handle of the leaf descendants, kept up to date as leaves arrive.
    SvgBox leafBox = SvgBox::unset();
    int depth = 0;
    size_t childCount = 0;  // items placed directly in this container
    // The document's size in millimetres from the root's width, height and viewBox; (0, 0) when
    // the file gives none. The outlines are in millimetres with the document's corner at (0, 0).
    Vec2 documentSize;
    std::string_view groupId;  // a group's own id, for telling a use inside its target
    // The transform written on the container, or on the use that placed it, and that element's
    // name: what a shape placed out of range inside it is put down to.
    std::string_view transformText, transformOwner;
    // Size in user units of the viewport the children are in (a percentage's reference); (0, 0)
    // when the file gives none.
    Vec2 viewport;
    bool closesWithSvg = false;  // a nested svg element's group
    bool isSwitch = false, switchTaken = false;
    bool invisible = false;  // visibility hidden here, unless a descendant makes itself visible
    bool unfilled = false;   // fill none here, unless a descendant gives itself a fill
    size_t maxItems = kSvgMaxItems, maxPoints = kSvgMaxPoints;

    // Where finished items go: a group without items with group false, a group closed after its
    // items with group true; a shape as its contours, subpath by subpath (handles as offsets, each
    // contour's bounds its subpath's region; first for the shape's first), with its fill rule.
    struct Sink {
        virtual ~Sink() = default;
        virtual void item(SVGItem& item, bool group) = 0;
        virtual void shapeContour(BezierContour& contour, bool first, bool evenOdd) = 0;
    };

    explicit SVGContainer(std::string path);
    // Reader from text already in memory (tests, fuzzing); name is used in log lines.
    static std::unique_ptr<SVGContainer> fromText(std::string text, std::string name = "<memory>");

    // Scans the remaining tags and appends the outlines: each shape as one path with a contour
    // per subpath (handles as offsets, the contour's box its region) that the even-odd rule fills
    // as the shape's own fill rule does, each group that holds items as one
    // path without contours after its items (its box its region), a group without items like a
    // shape with no points. On a conversion error or past the caps nothing is appended and
    // failed() turns true.
    void collectOutlines(PackedOutlines& out);
    // The same made into BezierPaths (tests and tools; an import keeps the packed form until
    // the reader is gone).
    void collectOutlines(std::vector<BezierPath>& out);
    bool failed() const { return failed_; }
    // What the file holds that the reader leaves out by design (text, pictures, style sheets),
    // with counts, as "pictures (1), text (3)"; empty when nothing.
    std::string leftOut() const;
    const std::string& errorText() const { return error_; }
    // Values that are no usable numbers (out of the float range, not numbers at all): each is
    // ignored as rsvg does, its attribute's default standing, and a use with one is left out.
    // As "rect width=\"1e39\", use x=\"abc\"" (the first few, then how many more); empty when none.
    std::string unreadValues() const;
    // Why the file gave nothing: a cause the import names to the user.
    // CrossingsTooMany: outlines crossing themselves more than kMostFillCrossings times.
    enum class Refusal { None, CannotOpen, NoSvgElement, TooComplex, EntitiesTooLarge, Unreadable, CrossingsTooMany };
    Refusal refusal() const { return refusal_; }
    // The root element's end tag was read, or the root is an empty element.
    bool reachedEnd() const { return ended_; }
    // The root element is not displayed, so nothing in the file is drawn.
    bool rootHidden() const { return rootHidden_; }
    // Groups (and uses) past the deepest level followed, each left out with what it holds.
    size_t nestedLeftOut() const { return nestedLeftOut_; }

    bool isContainer() const override { return true; }
    void build(const SvgAttributeMap& attributes) override;
    bool accepts(const SvgAttributeMap&) const override { return true; }

    // Scanner steps (public for tests). The name of the next start tag, or of an end tag with its
    // '/', passing over comments, CDATA, processing instructions and declarations; empty at the end.
    std::string nextTagName();
    static bool selfClosing(std::string_view tag);
    std::string_view takeNextTag();
    void parseAttributes(std::string_view tag);
    // The tag's attributes by their local names. A prefixed one counts only when its prefix is bound
    // to XLink's namespace (or is "xlink" and bound to nothing), as rsvg reads only those.
    static void parseTagAttributes(std::string_view tag, SvgAttributeMap& out, const SvgPrefixes* prefixes = nullptr);
    void processTag(const std::string& name);
    void parseSvgTransform();
    void composeTransform(SvgMatrix& m) const;
    // The element's transform-origin in user units of its viewport.
    Vec2 transformOrigin() const;
    void growRegion(SVGContainer& container);

    // Scans the remaining tags and writes each item as it comes, handles absolute: its points to
    // folder/fileName and its box to folder/"box.txt" after the root's box. False when a file
    // cannot be written or the file does not read.
    bool dumpContours(const std::string& folder, const std::string& fileName);

protected:
    SVGContainer() = default;

private:

    void start(std::string text);
    void readRootElement();
    // Runs the tag loop with the sink; false (nothing kept) on a conversion error or past the caps.
    bool scan(Sink& sink);
    std::unique_ptr<SVGItem> createItem(int kind, std::string_view tag);
    void instantiateUse();
    // A use of a group or symbol: a group placed by the use, holding the element's content read
    // again from the file; viewport: the placing fits a symbol's or svg's viewBox (inner, as in addItem).
    void instantiateContent(std::string_view tag, std::string_view id, SvgAttributeMap own, const SvgMatrix& placed,
                            bool viewport, const SvgMatrix& inner = SvgMatrix());
    // inner acts first (a nested svg's viewport), then the item's own transform, then outer, then
    // the current container's matrix.
    void addItem(std::unique_ptr<SVGItem> item, bool enterGroup, const SvgMatrix& outer = SvgMatrix(),
                 const SvgMatrix& inner = SvgMatrix());
    void closeContainer(bool svgTag);
    void countLeftOut(std::string_view name);
    void indexIdsAhead();
    // How many elements a use of the id places, its uses counted as what they place (saturating
    // past maxItems; a loop counts nothing). Counted from the text once per id, so a file whose
    // uses multiply is refused before any of it is built.
    size_t placedBy(std::string_view id, int depth);
    // A nested svg element's x, y, width, height and viewBox as a matrix to its parent's frame.
    SvgMatrix nestedViewport();
    void countItem(const SVGItem& item);
    void closeGroup();
    // Keeps note of a value that is no usable number on the element being read.
    void noteUnread(std::string_view attribute, std::string_view value) const;
    void noteUnreadOf(std::string_view element, std::string_view attribute, std::string_view value) const;
    // Names the value that put a shape's points out of range: its own transform or that of the
    // use placing it, else the nearest enclosing one, else its own coordinate beyond the range.
    void noteOutOfRange(std::string_view ownOwner, std::string_view ownTransform) const;

    std::string text_;
    mutable std::vector<std::string> unread_;
    mutable size_t unreadCount_ = 0;
    // The last nestedViewport met a viewBox that does not read, or a viewport or viewBox of no size:
    // what it holds is not drawn.
    bool viewportNotDrawn_ = false;
    Refusal refusal_ = Refusal::None;
    size_t cursor_ = 0;
    std::string name_;
    bool failed_ = false;
    std::string error_;
    size_t nestedLeftOut_ = 0;
    int hiddenDepth_ = 0;  // levels open inside an element that is never drawn
    int foreignLevel_ = 0;  // the hidden level of the outermost open element of another namespace
    SvgPrefixes prefixes_;
    bool ended_ = false;   // past the root's end tag
    bool rootHidden_ = false;
    bool indexedIds_ = false;
    Vec2 pendingViewport_;
    std::map<std::string, size_t> leftOut_;
    float regionSlack_ = 10;
    SvgBox viewRegion_;  // the root's viewBox in the items' frame
    // The first element of each id, as its tag text; read again when a use names it.
    std::unordered_map<std::string_view, std::string_view> savedById_;
    // placedBy's counts by id; an id being counted holds 0 until done.
    std::unordered_map<std::string_view, size_t> placedById_;
    std::string_view placingUse_;  // the transform of the use whose element is placed next
    std::vector<std::unique_ptr<SVGContainer>> openGroups_;  // root to current
    Sink* sink_ = nullptr;
    size_t itemCount_ = 0, pointCount_ = 0, unusableItems_ = 0;
};

class SVGG : public SVGContainer {
public:
    SVGG();
    bool isGroup() const override { return true; }
    void build(const SvgAttributeMap& attributes) override;
};

// Applies the matrix to points and both handle lists (absolute at this stage); unset pairs stay.
void applyMatrixToContour(const SvgMatrix& m, BezierContour& contour);

// A file's bytes as UTF-8: a UTF-8 byte order mark is dropped, and text that starts with a UTF-16
// one (either byte order) is converted, a lone last byte and unpaired surrogates becoming U+FFFD.
std::string svgTextAsUtf8(std::string bytes);

// Text preparation: commas, TABs and line ends (CR LF, LF, a lone CR) to single spaces. Quotes stay:
// an attribute value runs to the quote that opened it.
std::string normalizeSvgText(std::string text);

// Replaces the references to the general entities the doctype declares (<!ENTITY
// name "value">) after the doctype by their values. False, the text partly changed, when the
// text would grow past maxSize.
bool expandSvgEntities(std::string& text, size_t maxSize);

// Replaces the character references (&#65; &#x41;) to characters that are no markup (white space
// becoming one space) by the characters; the text only shrinks.
void decodeSvgCharacterReferences(std::string& text);
