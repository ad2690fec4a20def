/*
 * Runs one form that serves four modes: signing in, signing up, asking for a reset e-mail and
 * deactivating a device. attach finds the widgets in the window's layout and hooks up the
 * handlers; until it has succeeded, the methods that change or check the form do nothing. setMode
 * stores the mode, and updateForm shows the rows that belong to it. A form button runs validate
 * over the whole form and raises the action event just when that passes, while leaving a field
 * checks that field alone.
 */
#include "cloud/ui/cloud_login_panel.h"

#include <SDL.h>

#include "cloud/ui/cloud_links.h"
#include "cloud/ui/cloud_ui_host.h"
#include "cloud/ui/cloud_ui_text.h"
#include "ovu/widgets/image_button.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"
#include "platform/log.h"

namespace {

void onFieldFocusLost(ovu::Event* e) {
    auto* panel = static_cast<CloudLoginPanel*>(e->userData);
    // The cast gives null when the widget is no text field, and onFocusLost then does nothing.
    panel->onFocusLost(dynamic_cast<ovu::TextField*>(e->current));
}

void onFormButton(ovu::Event* e) { static_cast<CloudLoginPanel*>(e->userData)->onButton(); }

// The address is looked up at each press, so links set after attach are used.
void onForgotPassword(ovu::Event*) { openCloudPage(cloudLinks().forgotPasswordUrl, "forgotPasswordUrl"); }
void onSignUpLink(ovu::Event*) { openCloudPage(cloudLinks().signUpUrl, "signUpUrl"); }
void onDevicesLink(ovu::Event* e) { static_cast<CloudLoginPanel*>(e->userData)->openLink(); }

// The hand over a link, the cursor of before when the pointer leaves it.
void onLinkHover(ovu::Event* e) {
    auto* panel = static_cast<CloudLoginPanel*>(e->userData);
    auto* hand = static_cast<SDL_Cursor*>(ovu::linkHandCursor());
    // Without a hand cursor the saved one is set on Over as well; with neither, the cursor is left
    // alone.
    auto* c = e->code == ovu::code::Over && hand ? hand : static_cast<SDL_Cursor*>(panel->savedCursor);
    if (c) SDL_SetCursor(c);
}

void hoverHandlers(ovu::Widget& w, CloudLoginPanel* panel) {
    w.handlers().add(ovu::code::Over, &onLinkHover, panel);
    w.handlers().add(ovu::code::Off, &onLinkHover, panel);
}

void setVisibility(ovu::Container* form, const char* name, bool shown) {
    if (!form) return;
    // A name the layout does not have is skipped, so rows that attach does not insist on may be
    // left out.
    if (auto w = form->getChild(name)) w->visibility = shown ? ovu::Visible : ovu::Collapsed;
}

}  // namespace

std::shared_ptr<ovu::Widget> CloudLoginPanel::clone() const {
    auto c = std::make_shared<CloudLoginPanel>(*this);
    cloneChildrenInto(*c);
    return c;
}

CloudLoginPanel::~CloudLoginPanel() = default;

// Collects raw pointers into the layout, so its widgets must stay alive as long as the panel uses
// them. The panel registers itself as the handlers' user data and must therefore stay at its
// address while those widgets can raise events. The form and its four text fields are required;
// labels, buttons, links and the two style widgets are optional and are checked for null where
// they are used.
bool CloudLoginPanel::attach(CloudMainWindow* window) {
    savedCursor = SDL_GetCursor();
    form = dynamic_cast<ovu::Container*>(window->namedWidget("form").get());
    if (!form) {
        logError("Cloud sign-in page: the layout lacks form");
        return false;
    }
    ovu::TextField** fields[] = {&usernameField, &emailField, &passwordField, &confirmField};
    const char* names[] = {"username", "email", "password", "confirmPassword"};
    for (int i = 0; i < 4; ++i) {
        *fields[i] = form->findChildRaw<ovu::TextField>(names[i]);
        if (!*fields[i]) {
            logError("Cloud sign-in page: the layout lacks %s", names[i]);
            return false;
        }
        (*fields[i])->handlers().add(ovu::code::FocusLost, &onFieldFocusLost, this);
    }
    passwordField->setInputType(ovu::TextField::Password);
    confirmField->setInputType(ovu::TextField::Password);
    errorLabel = dynamic_cast<ovu::TextLabel*>(window->namedWidget("errorMessage").get());
    for (const char* b : {"signUpButton", "signInButton", "sendEmailButton", "deactivateButton"})
        if (auto w = form->getChild(b)) w->handlers().add(ovu::code::Activate, &onFormButton, this);
    if (auto w = form->getChild("forgotPasswordLink")) {
        w->handlers().add(ovu::code::Press, &onForgotPassword, this);
        hoverHandlers(*w, this);
    }
    if (auto w = window->namedWidget("signUpLink")) {
        w->handlers().add(ovu::code::Press, &onSignUpLink, this);
        hoverHandlers(*w, this);
    }
    linkLabel = dynamic_cast<ovu::TextLabel*>(window->namedWidget("manageCloudDevicesLink").get());
    if (linkLabel) {
        linkLabel->handlers().add(ovu::code::Press, &onDevicesLink, this);
        hoverHandlers(*linkLabel, this);
    }
    normalStyle = window->namedWidget("textInput");
    invalidStyle = window->namedWidget("invalidFieldStyle");
    // Set before setMode, since updateForm returns at once on a panel that is not attached.
    attached = true;
    setMode(SignIn);
    return true;
}

std::string CloudLoginPanel::email() const { return emailField ? emailField->getText() : std::string(); }
std::string CloudLoginPanel::password() const { return passwordField ? passwordField->getText() : std::string(); }

void CloudLoginPanel::setCredentials(const std::string& mail, const std::string& pass) {
    if (!attached) return;
    emailField->setText(mail.c_str());
    passwordField->setText(pass.c_str());
}

void CloudLoginPanel::setMode(Mode m) {
    mode = m;
    updateForm();
}

// Shows the message for key and moves the invalid look to field. A null field just takes the look
// off the earlier one, and a null key hides the label. One field at most carries the look, so the
// earlier one gets normalStyle back before markedField changes.
void CloudLoginPanel::markField(ovu::TextField* field, const char* key) {
    if (linkLabel) linkLabel->visibility = ovu::Collapsed;
    if (errorLabel) {
        const std::string text = key ? cloudTr(key) : std::string();
        errorLabel->setText(text.c_str());
        errorLabel->visibility = text.empty() ? ovu::Collapsed : ovu::Visible;
    }
    cloudRequestLayout();
    if (field != markedField) {
        if (markedField && normalStyle) markedField->copyStyle(normalStyle.get());
        if (field && invalidStyle) field->copyStyle(invalidStyle.get());
        markedField = field;
    }
}

void CloudLoginPanel::clearError() {
    if (linkLabel) linkLabel->visibility = ovu::Collapsed;
    if (errorLabel) {
        errorLabel->setText("");
        errorLabel->visibility = ovu::Collapsed;
    }
    cloudRequestLayout();
    if (markedField && normalStyle) markedField->copyStyle(normalStyle.get());
    markedField = nullptr;
}

void CloudLoginPanel::setError(const char* key) {
    if (!attached) return;
    markField(nullptr, key);
    // Must be set before updateForm, which would otherwise clear the message just shown. The flag
    // lasts for one updateForm call, so the next setMode removes the message.
    keepError = true;
    updateForm();
}

// Unlike setError this takes finished text, not a translation key; linkKey is still a key. A null
// linkKey hides the link and leaves linkAddress unchanged.
void CloudLoginPanel::setErrorWithLink(const std::string& text, const char* linkKey, const std::string& address) {
    if (!attached) return;
    if (errorLabel) {
        errorLabel->setText(text.c_str());
        errorLabel->visibility = text.empty() ? ovu::Collapsed : ovu::Visible;
    }
    if (markedField && normalStyle) markedField->copyStyle(normalStyle.get());
    markedField = nullptr;
    if (linkLabel) {
        if (linkKey) {
            linkLabel->setTextKey(linkKey);
            linkLabel->visibility = ovu::Visible;
            linkAddress = address;
        } else {
            linkLabel->visibility = ovu::Collapsed;
        }
    }
    keepError = true;
    updateForm();
}

void CloudLoginPanel::openLink() {
    // The second argument is just the name used in the log: an empty address is reported as the
    // missing "devicesUrl" setting, a refused one as "link".
    openCloudPage(linkAddress, linkAddress.empty() ? "devicesUrl" : "link");
}

void CloudLoginPanel::updateForm() {
    if (!attached) return;
    if (mode == DeactivateDevice) passwordField->setText("");
    if (mode == SignUp) {
        passwordField->setText("");
        confirmField->setText("");
    }
    // DeactivateDevice is -1 and cannot serve as an index, so the modes are mapped to columns 0 to
    // 3. For SendResetEmail the column is 2, where "password" reads false and is collapsed while
    // "sendEmailButton" reads true and is shown.
    const int col = mode == SignIn ? 0 : mode == SignUp ? 1 : mode == SendResetEmail ? 2 : 3;
    struct Row {
        const char* name;
        bool shown[4];
    };
    static const Row rows[] = {
        {"username", {false, true, false, false}},        {"password", {true, true, false, true}},
        {"confirmPassword", {false, true, false, false}}, {"forgotPasswordLink", {true, false, false, true}},
        {"signUpButton", {false, true, false, false}},    {"sendEmailButton", {false, false, true, false}},
        {"signInButton", {true, false, true, false}},     {"signUpRow", {true, false, true, false}},
        {"deactivateButton", {false, false, false, true}},
    };
    for (const Row& r : rows) setVisibility(form, r.name, r.shown[col]);
    emailField->enabled = mode != DeactivateDevice;
    if (keepError) keepError = false;
    else clearError();
    cloudRequestLayout();
}

// Checks run in a fixed order and stop at the first failure, which markField shows: empty drawn
// fields, then the e-mail, then in SignUp the password's length and the match of both passwords.
// With a field given, the checks are limited to that field, and the match is left to the
// whole-form call.
bool CloudLoginPanel::validate(ovu::TextField* field) {
    if (!attached) return false;
    for (const auto& child : form->children()) {
        auto* tf = dynamic_cast<ovu::TextField*>(child.get());
        if (!tf || !tf->isDrawn() || (field && tf != field)) continue;
        // Collapsed fields take no part; a laid-out form also needs the field to have an area.
        if ((tf->width <= 0 || tf->height <= 0) && form->width > 0) continue;
        std::string text = tf->getText();
        // Strips spaces only, not tabs, and the result is written back to the field, so later
        // checks and password() or email() see it. For " a@b " the first index is 1 and the last
        // 3, which gives length 3 and "a@b".
        const size_t a = text.find_first_not_of(' ');
        text = a == std::string::npos ? std::string() : text.substr(a, text.find_last_not_of(' ') - a + 1);
        tf->setText(text.c_str());
        if (text.empty()) {
            markField(tf, "msgFieldRequiredError");
            return false;
        }
    }
    if (!field || field == emailField) {
        const std::string mail = emailField->getText();
        size_t ats = 0;
        for (char c : mail) ats += c == '@';
        // Exactly one "@" is the whole test: "a@b" passes, "ab" and "a@@b" fail.
        if (mail.empty() || ats != 1) {
            markField(emailField, "msgInvalidEmailError");
            return false;
        }
    }
    if (mode != SignUp) return true;
    // size() counts bytes, so a character stored in two bytes counts twice toward the six.
    if ((!field || field == passwordField) && passwordField->getText().size() < 6) {
        markField(passwordField, "msgPasswordTooShortError");
        return false;
    }
    if (field) return true;
    if (confirmField->getText() != passwordField->getText()) {
        markField(confirmField, "msgPasswordDoesNotMatchError");
        return false;
    }
    return true;
}

void CloudLoginPanel::onButton() {
    if (!validate(nullptr)) return;
    // The event does not say which button was pressed; the panel's mode tells what the form was
    // being used for.
    ovu::Event action(ovu::code::Activate);
    dispatchEvent(&action, 2);
}

void CloudLoginPanel::onFocusLost(ovu::TextField* field) {
    if (!field || !validate(field)) return;
    clearError();
    // The error was cleared just above, so the flag spares updateForm from clearing it a second
    // time.
    keepError = true;
    updateForm();
}
