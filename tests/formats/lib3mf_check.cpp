// Test helper linked with lib3mf: "read FILE" prints the object, mesh-object and build-item
// counts of a package; "write FILE N" writes N tetrahedra, each placed by its own build item;
// "triangles FILE" prints every triangle the build places, one a line (nine numbers), through its
// components' and item's transforms, its corners turned back where the placement mirrors.
#include <Model/COM/NMR_DLLInterfaces.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace NMR;

// lib3mf leaks inside libzip; in sanitizer builds that would turn every run into a failure.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

// Accepts null, so callers can release a pointer that a failed call never filled.
template <typename T>
void release(T* p) {
    if (p) lib3mf_release(p);
}

// The package read by lib3mf; null (with a line on stderr) when it cannot be read.
PLib3MFModel* openModel(const char* path) {
    // The calls are chained and stop at the first failure, with the pointers starting as null for
    // that case. The reader is released either way; a model that is returned belongs to the
    // caller, who must release it.
    PLib3MFModel* model = nullptr;
    PLib3MFModelReader* reader = nullptr;
    const bool read = lib3mf_createmodel(&model) == LIB3MF_OK &&
                      lib3mf_model_queryreader(model, "3mf", &reader) == LIB3MF_OK &&
                      lib3mf_reader_readfromfileutf8(reader, path) == LIB3MF_OK;
    release(reader);
    if (read) return model;
    std::fprintf(stderr, "lib3mf cannot read %s\n", path);
    release(model);
    return nullptr;
}

int readPackage(const char* path) {
    PLib3MFModel* model = openModel(path);
    if (!model) return 1;
    unsigned objects = 0, meshes = 0, items = 0;
    PLib3MFModelResourceIterator* it = nullptr;
    BOOL more = false;
    if (lib3mf_model_getobjects(model, &it) == LIB3MF_OK) {
        // The iterator starts before the first object, so it has to be moved before the current
        // one is fetched.
        while (lib3mf_resourceiterator_movenext(it, &more) == LIB3MF_OK && more) {
            PLib3MFModelResource* r = nullptr;
            lib3mf_resourceiterator_getcurrent(it, &r);
            // Starts as false, so an object whose kind cannot be told is counted as an object but
            // not as a mesh.
            BOOL isMesh = false;
            lib3mf_object_ismeshobject(r, &isMesh);
            ++objects;
            meshes += isMesh ? 1 : 0;
            release(r);
        }
        release(it);
    }
    PLib3MFModelBuildItemIterator* bit = nullptr;
    if (lib3mf_model_getbuilditems(model, &bit) == LIB3MF_OK) {
        while (lib3mf_builditemiterator_movenext(bit, &more) == LIB3MF_OK && more) ++items;
        release(bit);
    }
    std::printf("objects %u\nmeshobjects %u\nitems %u\n", objects, meshes, items);
    release(model);
    return 0;
}

int writePackage(const char* path, int n) {
    PLib3MFModel* model = nullptr;
    if (lib3mf_createmodel(&model) != LIB3MF_OK) return 1;
    // One corner at the origin and one 10 along each axis.
    MODELMESHVERTEX v[4] = {{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}, {{0, 0, 10}}};
    // Corners run so that the faces point outwards. For {2, 1, 0}, the face at z = 0, the cross
    // product of its edges is (0, 0, -100), which points down and away from the body.
    MODELMESHTRIANGLE t[4] = {{{2, 1, 0}}, {{0, 1, 3}}, {{1, 2, 3}}, {{2, 0, 3}}};
    for (int i = 0; i < n; ++i) {
        PLib3MFModelMeshObject* mesh = nullptr;
        PLib3MFModelBuildItem* item = nullptr;
        // No transform is passed, so the tetrahedra are not moved apart. With n = 3 the package
        // has three mesh objects and three build items; with n of 0 or less it has none.
        if (lib3mf_model_addmeshobject(model, &mesh) != LIB3MF_OK || lib3mf_meshobject_setgeometry(mesh, v, 4, t, 4) != LIB3MF_OK ||
            lib3mf_model_addbuilditem(model, mesh, nullptr, &item) != LIB3MF_OK)
            return 1;
        // Gives up the references held here. The model keeps its own, so the item and mesh are
        // still there when it is written.
        release(item);
        release(mesh);
    }
    PLib3MFModelWriter* writer = nullptr;
    const bool ok = lib3mf_model_querywriter(model, "3mf", &writer) == LIB3MF_OK &&
                    lib3mf_writer_writetofileutf8(writer, path) == LIB3MF_OK;
    release(writer);
    release(model);
    return ok ? 0 : 1;
}

// The lib3mf transform: rows of the output axes, the translation in the fourth column.
struct Placement {
    // The default is the identity, which stands for an item or component without a transform.
    double f[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    static Placement of(const MODELTRANSFORM& t) {
        Placement p;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) p.f[r][c] = t.m_fFields[r][c];
        return p;
    }
    // this first, then outer.
    Placement then(const Placement& outer) const {
        // This is the matrix product outer * this, with the outer translation added in the fourth
        // column. If this moves x by 5 and outer doubles it and adds 1, the result is 2x + 11; the
        // other order would give 2x + 6.
        Placement p;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) {
                double v = c == 3 ? outer.f[r][3] : 0;
                for (int k = 0; k < 3; ++k) v += outer.f[r][k] * f[k][c];
                p.f[r][c] = v;
            }
        return p;
    }
    // Covers the 3 by 3 part, since a translation cannot mirror. A negative value means the
    // placement turns the shape inside out.
    double determinant() const {
        return f[0][0] * (f[1][1] * f[2][2] - f[1][2] * f[2][1]) - f[0][1] * (f[1][0] * f[2][2] - f[1][2] * f[2][0]) +
               f[0][2] * (f[1][0] * f[2][1] - f[1][1] * f[2][0]);
    }
};

bool printPlaced(PLib3MFModelObjectResource* object, const Placement& placement, int depth) {
    // Limits the nesting of components, so the recursion ends even if objects were to refer back
    // to themselves. False stops the whole run, not just this branch.
    if (depth > 32) return false;
    BOOL isMesh = false, isComponents = false;
    lib3mf_object_ismeshobject(object, &isMesh);
    lib3mf_object_iscomponentsobject(object, &isComponents);
    if (isMesh) {
        DWORD triangles = 0;
        lib3mf_meshobject_gettrianglecount(object, &triangles);
        const bool mirrored = placement.determinant() < 0;
        for (DWORD t = 0; t < triangles; ++t) {
            MODELMESHTRIANGLE tri;
            if (lib3mf_meshobject_gettriangle(object, t, &tri) != LIB3MF_OK) return false;
            // Swapping the last two corners undoes the reversal caused by a mirror. Scaling x by
            // -1 has determinant -1, so the corners are printed as 0, 2, 1 and the face still
            // points outwards.
            const int order[3] = {0, mirrored ? 2 : 1, mirrored ? 1 : 2};
            for (int k : order) {
                MODELMESHVERTEX v;
                if (lib3mf_meshobject_getvertex(object, tri.m_nIndices[k], &v) != LIB3MF_OK) return false;
                for (int r = 0; r < 3; ++r) {
                    const double* row = placement.f[r];
                    // Three corners with three coordinates give the nine numbers of a line. row[3]
                    // is the translation.
                    std::printf("%.6f ", row[0] * v.m_fPosition[0] + row[1] * v.m_fPosition[1] + row[2] * v.m_fPosition[2] + row[3]);
                }
            }
            std::printf("\n");
        }
        return true;
    }
    // An object that is neither a mesh nor made of components prints nothing and is not an error.
    if (!isComponents) return true;
    DWORD count = 0;
    lib3mf_componentsobject_getcomponentcount(object, &count);
    for (DWORD i = 0; i < count; ++i) {
        PLib3MFModelComponent* component = nullptr;
        PLib3MFModelObjectResource* target = nullptr;
        if (lib3mf_componentsobject_getcomponent(object, i, &component) != LIB3MF_OK ||
            lib3mf_component_getobjectresource(component, &target) != LIB3MF_OK)
            return false;
        BOOL has = false;
        Placement own;
        MODELTRANSFORM t;
        if (lib3mf_component_hastransform(component, &has) == LIB3MF_OK && has &&
            lib3mf_component_gettransform(component, &t) == LIB3MF_OK)
            own = Placement::of(t);
        // The component's transform applies first and the placement of its parent second, so
        // nested components build up from the inside out.
        const bool ok = printPlaced(target, own.then(placement), depth + 1);
        // Both are released before the result is looked at, so a failure further down does not
        // leak them.
        release(target);
        release(component);
        if (!ok) return false;
    }
    return true;
}

int printTriangles(const char* path) {
    PLib3MFModel* model = openModel(path);
    if (!model) return 1;
    bool ok = true;
    PLib3MFModelBuildItemIterator* it = nullptr;
    BOOL more = false;
    if (lib3mf_model_getbuilditems(model, &it) == LIB3MF_OK) {
        // ok is tested first, so the iterator does not move on after a failure. Triangles printed
        // up to then stay in the output, and the exit status tells that it is incomplete.
        while (ok && lib3mf_builditemiterator_movenext(it, &more) == LIB3MF_OK && more) {
            PLib3MFModelBuildItem* item = nullptr;
            PLib3MFModelObjectResource* object = nullptr;
            lib3mf_builditemiterator_getcurrent(it, &item);
            BOOL has = false;
            // Declared inside the loop, so an item without a transform starts from the identity
            // and not from the previous item's placement.
            Placement placement;
            MODELTRANSFORM t;
            if (lib3mf_builditem_hasobjecttransform(item, &has) == LIB3MF_OK && has &&
                lib3mf_builditem_getobjecttransform(item, &t) == LIB3MF_OK)
                placement = Placement::of(t);
            // Depth starts at 0 for each item. If the object cannot be fetched, the pointer stays
            // null and release ignores it.
            ok = lib3mf_builditem_getobjectresource(item, &object) == LIB3MF_OK && printPlaced(object, placement, 0);
            release(object);
            release(item);
        }
        release(it);
    }
    release(model);
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // The argument count is tested before argv is read. The exit status is 0 for success, 1 when
    // the package cannot be handled and 2 for wrong usage.
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return readPackage(argv[2]);
    // atoi gives 0 for text that is not a number, which leads to a package without tetrahedra.
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) return writePackage(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "triangles") == 0) return printTriangles(argv[2]);
    std::fprintf(stderr, "usage: threemf_check read FILE | write FILE N | triangles FILE\n");
    return 2;
}
