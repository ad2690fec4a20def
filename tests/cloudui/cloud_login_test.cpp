// The sign-in form's checks and messages, and the progress page.
#include "cloud_ui_fixture.h"
#include "ovu/widgets/text_field.h"
#include "ovu/widgets/text_label.h"

namespace cuitest {
namespace {

// Drives the sign-in panel without real input: text goes into the form's fields by name, then
// onButton, validate or onFocusLost is called directly. The outcome is read from the error label,
// the marked field and a count of Activate events. The base SetUp must run first, because login()
// finds the panel in the tables that it loads, and attach needs the window double filled in there.
// The last two tests use the plain CloudUiTest instead, as they decide themselves what is attached
// and how often.
class LoginPanelTest : public CloudUiTest {
protected:
    void SetUp() override {
        CloudUiTest::SetUp();
        ASSERT_TRUE(login()->attach(&main_));
        login()->handlers().add(ovu::code::Activate, &countAction, this);
    }
    // The handler is static, so it gets the fixture back from userData, which is the `this` handed
    // to add() in SetUp.
    static void countAction(ovu::Event* e) { ++static_cast<LoginPanelTest*>(e->userData)->actions; }
    ovu::TextField* field(const char* n) { return login()->form->findChildRaw<ovu::TextField>(n); }
    // A collapsed label reads as an empty string, so text left in a hidden label does not count as
    // a shown error.
    std::string error() {
        auto* l = login()->errorLabel;
        return l->visibility == ovu::Collapsed ? std::string() : l->getText();
    }
    void fill(const std::string& mail, const std::string& pass) {
        field("email")->setText(mail.c_str());
        field("password")->setText(pass.c_str());
    }
    int actions = 0;
};

TEST_F(LoginPanelTest, AnAddressWithBlanksAroundItIsTrimmedAndSignsIn) {
    fill("  ann@example.com  ", "secret1");
    login()->onButton();
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(login()->email(), "ann@example.com");
    EXPECT_EQ(error(), "");
}

TEST_F(LoginPanelTest, BadAddressesAndBlanksShowTheirMessagesAndRaiseNothing) {
    struct Case {
        const char* mail;
        // "a@@b" has two signs and "ab" has none, so both are malformed. Three blanks count as no
        // input and get the required-field message instead.
        const char* key;
    } cases[] = {{"a@@b", "msgInvalidEmailError"}, {"ab", "msgInvalidEmailError"}, {"   ", "msgFieldRequiredError"}};
    for (const auto& c : cases) {
        fill(c.mail, "secret1");
        login()->onButton();
        EXPECT_EQ(error(), tr(c.key)) << c.mail;
        EXPECT_EQ(login()->markedField, field("email")) << c.mail;
    }
    // A blank password is reported too, the e-mail being fine.
    fill("ann@example.com", "  ");
    login()->onButton();
    EXPECT_EQ(error(), tr("msgFieldRequiredError"));
    EXPECT_EQ(login()->markedField, field("password"));
    // The count is read once, after four presses of the button; a single Activate from one of them
    // would fail here.
    EXPECT_EQ(actions, 0);
}

TEST_F(LoginPanelTest, TheCollapsedUsernameIsNotRequired) {
    ASSERT_EQ(field("username")->visibility, ovu::Collapsed);
    field("username")->setText("");
    fill("ann@example.com", "x");
    // A null argument checks the whole form, a field pointer checks that field. The one-letter
    // password passes as well, so the length rule does not apply in this mode.
    EXPECT_TRUE(login()->validate(nullptr));
}

TEST_F(LoginPanelTest, SignUpChecksThePasswordLengthAndTheRepeatOnlyForTheWholeForm) {
    login()->setMode(CloudLoginPanel::SignUp);
    ASSERT_EQ(field("username")->visibility, ovu::Visible);
    field("username")->setText("Ann");
    // Five characters are refused here and six are accepted below, which pins the shortest allowed
    // password at six.
    fill("ann@example.com", "12345");
    EXPECT_FALSE(login()->validate(field("password")));
    EXPECT_EQ(error(), tr("msgPasswordTooShortError"));
    field("password")->setText("123456");
    field("confirmPassword")->setText("654321");
    // The repeat still reads 654321, yet checking the password field alone passes. The comparison
    // belongs to the whole form, so a user is not told of a mismatch before reaching the second
    // field.
    EXPECT_TRUE(login()->validate(field("password")));
    EXPECT_FALSE(login()->validate(nullptr));
    EXPECT_EQ(error(), tr("msgPasswordDoesNotMatchError"));
    EXPECT_EQ(login()->markedField, field("confirmPassword"));
    field("confirmPassword")->setText("123456");
    EXPECT_TRUE(login()->validate(nullptr));
}

TEST_F(LoginPanelTest, LeavingAValidFieldClearsAnotherFieldsError) {
    fill("ab", "secret1");
    login()->onButton();
    ASSERT_EQ(error(), tr("msgInvalidEmailError"));
    // The e-mail still reads "ab" here. Leaving the valid password field takes the message and the
    // mark away all the same, and the bad address is not reported again by this call.
    login()->onFocusLost(field("password"));
    EXPECT_EQ(error(), "");
    EXPECT_EQ(login()->markedField, nullptr);
}

TEST_F(LoginPanelTest, ALinkShowsOnlyWithALinkText) {
    auto* link = login()->linkLabel;
    ASSERT_NE(link, nullptr);
    // The first argument is expected back unchanged in the label, the second is a translation key
    // for the link's text, and the third is the address that openLink() hands to the page opener.
    login()->setErrorWithLink("Too many", "cloud.devicesLink", "https://example.com/devices");
    EXPECT_EQ(error(), "Too many");
    EXPECT_EQ(link->visibility, ovu::Visible);
    EXPECT_EQ(link->getText(), tr("cloud.devicesLink"));
    login()->openLink();
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/devices"}));
    login()->setErrorWithLink("Other", nullptr, "");
    EXPECT_EQ(link->visibility, ovu::Collapsed);
    login()->setError("msgAuthError");
    EXPECT_EQ(error(), tr("msgAuthError"));
    EXPECT_EQ(link->visibility, ovu::Collapsed);
}

TEST_F(LoginPanelTest, OnlyHttpsAddressesAreOpenedAndAnEmptyOneDoesNothing) {
    EXPECT_FALSE(openCloudPage("", "signUpUrl"));
    EXPECT_FALSE(openCloudPage("http://example.com/", "signUpUrl"));
    EXPECT_FALSE(openCloudPage("file:///etc/passwd", "signUpUrl"));
    EXPECT_TRUE(openCloudPage("https://example.com/join", "signUpUrl"));
    // Only the fourth address reached the opener, so the three refusals happened before it was
    // called.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/join"}));
}

TEST_F(LoginPanelTest, ThePasswordIsMaskedAndTheCredentialsFillTheForm) {
    login()->setCredentials("ann@example.com", "hunter22");
    EXPECT_EQ(login()->email(), "ann@example.com");
    EXPECT_EQ(login()->password(), "hunter22");
    EXPECT_EQ(field("password")->inputType, ovu::TextField::Password);
}

TEST_F(CloudUiTest, ALayoutWithoutTheFormLeavesTheSignInPanelInert) {
    CloudLoginPanel bare;
    FakeMainWindow empty;
    ovu::ModuleMaps none;
    // With empty tables the window double has no form to give, so attach fails. The calls after it
    // must then cope with a panel that has no widgets, and validate must answer false, not true
    // for want of fields to check.
    empty.maps = &none;
    EXPECT_FALSE(bare.attach(&empty));
    bare.setError("msgAuthError");
    EXPECT_FALSE(bare.validate(nullptr));
    EXPECT_EQ(bare.email(), "");
}

TEST_F(CloudUiTest, TheProgressPanelBindsItsCancelOnceAndShowsUntranslatedKeysAsThey) {
    auto* p = progress();
    ASSERT_TRUE(p->attach(&main_));
    // The second attach must not add a second handler to the button: one click would then be
    // counted twice.
    ASSERT_TRUE(p->attach(&main_));
    int cancels = 0;
    p->handlers().add(
        ovu::code::Activate, [](ovu::Event* e) { ++*static_cast<int*>(e->userData); }, &cancels);
    ovu::TouchEvent release(ovu::code::Release);
    ovu::UIManager::instance()->pressed = main_.namedWidget("cancelButton");  // a click: the press was taken there
    main_.namedWidget("cancelButton")->dispatchEvent(&release, 1);
    EXPECT_EQ(cancels, 1);
    p->setMessage("SigningIn");
    EXPECT_EQ(p->messageLabel->getText(), tr("SigningIn"));
    p->setMessage("noSuchKeyAnywhere");
    EXPECT_EQ(p->messageLabel->getText(), "noSuchKeyAnywhere");
}

}  // namespace
}  // namespace cuitest
