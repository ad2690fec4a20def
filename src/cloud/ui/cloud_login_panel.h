#pragma once
// The sign-in form of the library side panel: e-mail and password fields, input checks, error
// messages with an optional link, and one action event (code 0) for the cloud listener.
#include <memory>
#include <string>

#include "ovu/container.h"

class CloudMainWindow;

namespace ovu {
class TextField;
class TextLabel;
}  // namespace ovu

class CloudLoginPanel : public ovu::Container {
public:
    enum Mode : int32_t { SignIn = 0, SignUp = 1, SendResetEmail = 2, DeactivateDevice = -1 };

    CloudLoginPanel() = default;
    CloudLoginPanel(const CloudLoginPanel&) = default;
    ~CloudLoginPanel() override;
    std::shared_ptr<ovu::Widget> clone() const override;

    // False (and an inert panel) when the layout lacks "form" or a field.
    bool attach(CloudMainWindow* window);
    std::string email() const;
    std::string password() const;
    // The password is shown masked and never logged.
    void setCredentials(const std::string& email, const std::string& password);
    void setError(const char* key);
    void setErrorWithLink(const std::string& text, const char* linkKey, const std::string& address);
    // field null: the whole form.
    bool validate(ovu::TextField* field);
    void setMode(Mode m);
    // What the form's buttons do: validate all, then raise the action event.
    void onButton();
    void onFocusLost(ovu::TextField* field);
    void openLink();

    ovu::Container* form = nullptr;
    ovu::TextField* usernameField = nullptr;
    ovu::TextField* emailField = nullptr;
    ovu::TextField* passwordField = nullptr;
    ovu::TextField* confirmField = nullptr;
    ovu::TextField* markedField = nullptr;
    ovu::TextLabel* errorLabel = nullptr;
    std::shared_ptr<ovu::Widget> normalStyle, invalidStyle;
    ovu::TextLabel* linkLabel = nullptr;
    bool keepError = false;
    Mode mode = SignIn;
    std::string linkAddress;
    bool attached = false;
    void* savedCursor = nullptr;  // SDL's cursor when the panel was attached

private:
    void markField(ovu::TextField* field, const char* key);
    void clearError();
    void updateForm();
};
