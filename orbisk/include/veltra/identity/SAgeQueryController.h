#pragma once

#include "veltra/identity/SBaseView.h"
#include "veltra/identity/SGenderView.h"
#include "veltra/identity/SLinkLabel.h"
#include "veltra/ui/Animation.h"
#include "veltra/ui/Button.h"
#include "veltra/ui/ImageView.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Picker.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

// Hears the answer of the age query.
class SAgeQueryControllerDelegate {
public:
    virtual ~SAgeQueryControllerDelegate() = default;
    // The date of birth as "YYYY-MM-DD"; gender 0 none, 1 male, 2 female.
    virtual void onCompletedWithAge(int64_t age, const std::string& dateOfBirth, int32_t gender) = 0;
    virtual void onCancelled() = 0;
};

// The dialog that asks for the date of birth and, from 13 years on, the gender, shown over the
// screen's root view. Main thread only, but for cleanUpThreadSafe.
class SAgeQueryController : public std::enable_shared_from_this<SAgeQueryController> {
public:
    struct Date {
        int64_t day = 0;
        int64_t month = 0;
        int64_t year = 0;
    };

    // Builds the dialog; the first one of the process scales the layout constants on a pad.
    static std::shared_ptr<SAgeQueryController> create();
    ~SAgeQueryController();
    SAgeQueryController(const SAgeQueryController&) = delete;
    SAgeQueryController& operator=(const SAgeQueryController&) = delete;

    // Not owned; it must outlive the dialog's answer.
    void setDelegate(SAgeQueryControllerDelegate* delegate) { m_delegate = delegate; }
    void setCancellable(bool cancellable);
    // A zero-terminated UTF-8 text; null or empty keeps the title.
    void setTitleText(const char* text);
    void setTextColor(ui::Color color);
    void setButtonTextColor(ui::Color color);
    void setHighlightColor(ui::Color color);
    void setRequiresGender(bool requiresGender);
    bool requiresGender() const { return m_requiresGender; }

    void present();
    void dismiss();
    // From any thread: a dialog still shown is taken off the screen on the main thread, with a warning.
    void cleanUpThreadSafe();

    // Whether the date exists and 00:00 GMT of it is not later than now.
    static bool validateBirthday(int64_t day, int64_t month, int64_t year);
    // Whole years from the date, in the local calendar, to now.
    static int64_t ageFromBirthday(int64_t day, int64_t month, int64_t year);

    void buttonTapped(ui::Button& sender);
    void doneButtonTapped();
    void closeButtonTapped();
    void handleTap();
    void onGenderChanged(int32_t gender);
    void pickerDidSelectRow(ui::Picker& picker, int row);
    void doLayout();

    // The views, for the owner's styling and for tests.
    SBaseView& view() { return *m_view; }
    ui::View* dimmingView() const { return m_view->superview(); }
    ui::ImageView& background() { return *m_background; }
    ui::Label& titleLabel() { return *m_titleLabel; }
    ui::Button& dayButton() { return *m_dayButton; }
    ui::Button& monthButton() { return *m_monthButton; }
    ui::Button& yearButton() { return *m_yearButton; }
    ui::Picker& dayPicker() { return *m_dayPicker; }
    ui::Picker& monthPicker() { return *m_monthPicker; }
    ui::Picker& yearPicker() { return *m_yearPicker; }
    SGenderView& genderView() { return *m_genderView; }
    ui::Button& doneButton() { return *m_doneButton; }
    SLinkLabel& tosLabel() { return *m_tosLabel; }
    SLinkLabel& ppLabel() { return *m_ppLabel; }
    ui::Button& closeButton() { return *m_closeButton; }
    const Date& dob() const { return m_dob; }
    int64_t currentYear() const { return m_currentYear; }
    const ui::TapRecognizer& tapRecognizer() const { return *m_tap; }

private:
    SAgeQueryController() = default;
    void build();
    std::shared_ptr<ui::Button> createDateButton(const std::string& title);
    std::shared_ptr<ui::Picker> createStyledPicker(std::function<int()> rows, std::function<std::string(int)> title);
    void togglePicker(ui::Picker& picker, const ui::Button& button);
    bool anyPickerShown() const;
    void setPanelTouchable(bool touchable);
    void updateDone();
    std::vector<ui::Picker*> pickers() const;

    std::shared_ptr<SBaseView> m_view;
    std::shared_ptr<ui::View> m_dimming;
    std::shared_ptr<ui::ImageView> m_background;
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Button> m_dayButton, m_monthButton, m_yearButton;
    std::shared_ptr<ui::Picker> m_dayPicker, m_monthPicker, m_yearPicker;
    std::vector<std::string> m_monthArray;
    int64_t m_currentYear = 0;
    Date m_dob;
    std::shared_ptr<SGenderView> m_genderView;
    std::shared_ptr<ui::Button> m_doneButton;
    std::shared_ptr<SLinkLabel> m_tosLabel, m_ppLabel;
    std::shared_ptr<ui::Button> m_closeButton;
    std::shared_ptr<ui::TapRecognizer> m_tap;
    std::shared_ptr<ui::Animation> m_fade;
    SAgeQueryControllerDelegate* m_delegate = nullptr;
    bool m_requiresGender = false;
};

} // namespace nbx
