/*
 * Shows a dialog that asks for a date of birth and, from age 13, a gender, then hands age, date
 * and gender to a delegate. create() builds the views once; present() and dismiss() fade them in
 * and out on a dimming view. A tap on a date button opens its picker, the chosen row goes into
 * m_dob, and updateDone() then decides whether the gender view shows and the done button works. A
 * date part of 0 means that it is not chosen. The view callbacks hold weak pointers to the
 * controller.
 */
#include "veltra/identity/SAgeQueryController.h"

#include "veltra/core/Language.h"
#include "veltra/core/Tokens.h"
#include "veltra/identity/SLayoutConstants.h"
#include "veltra/identity/SUtils.h"
#include "veltra/ui/Screen.h"

#include "lang/Log.h"
#include "lang/event/EventProcessor.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace nbx {
namespace {

// The flat stand-ins of the dialog's artwork, at the artwork's sizes in points.
ui::Image artwork(const char* name, ui::Color colour, ui::Size size) {
    // On a pad everything grows by half: an 80 by 30 button becomes 120 by 45.
    const double k = ui::Screen::main().isPad() ? 1.5 : 1;
    ui::Image image{name, 0, 0, colour, {size.width * k, size.height * k}};
    return image;
}

const ui::Color PANEL{0.11f, 0.25f, 0.36f, 1};
const ui::Color DATE_BOX{0.93f, 0.93f, 0.9f, 1};
const ui::Color DONE{0.96f, 0.7f, 0.2f, 1};

ui::Color greyed(ui::Color c) {
    return {c.red * 0.5f, c.green * 0.5f, c.blue * 0.5f, c.alpha};
}

ui::Color withAlpha(ui::Color c, float alpha) {
    c.alpha = alpha;
    return c;
}

std::string dayTitle() {
    return localizedString("veltra_id_date_field_day", "Day");
}
std::string monthTitle() {
    return localizedString("veltra_id_date_field_month", "Month");
}
std::string yearTitle() {
    return localizedString("veltra_id_date_field_year", "Year");
}

bool isLeap(int64_t year) {
    // 2000 and 2024 are leap years, 1900 is not.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table; validateBirthday() checks that before it
// calls.
int64_t daysInMonth(int64_t month, int64_t year) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : DAYS[month - 1];
}

std::tm localNow() {
    const std::time_t now = std::time_t(wallClockSeconds());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

} // namespace

std::shared_ptr<SAgeQueryController> SAgeQueryController::create() {
    SLayoutConstants::scaleForIdiom();
    SUtils::registerViewClasses();
    // build() cannot move into the constructor: weak_from_this() gives a usable pointer only once
    // a shared_ptr owns the object. The constants are scaled and the view classes registered
    // before it, since build() reads the constants for its sizes.
    std::shared_ptr<SAgeQueryController> controller(new SAgeQueryController());
    controller->build();
    return controller;
}

SAgeQueryController::~SAgeQueryController() {
    if (m_fade) m_fade->cancel();
}

std::shared_ptr<ui::Button> SAgeQueryController::createDateButton(const std::string& title) {
    const SLayoutConstants& c = SLayoutConstants::get();
    auto button = std::make_shared<ui::Button>();
    button->adjustsImageWhenHighlighted = false;
    button->setTitleFont({ui::BODY_FACE, c.textSize});
    button->setBackgroundImage(artwork("agequery_dmy_button", DATE_BOX, {80, 30}));
    button->titleEdgeInsets = {0, 0, 0, c.dateTitleInset};
    button->setTitleColor(ui::Color::black());
    button->setTitle(title);
    // The controller owns the button, so a strong pointer in the button's callback would form a
    // cycle and neither would be freed.
    std::weak_ptr<SAgeQueryController> self = weak_from_this();
    button->addTouchUpInside([self](ui::Button& sender) {
        if (auto controller = self.lock()) controller->buttonTapped(sender);
    });
    return button;
}

// Row count and titles are passed as functions, so the picker asks for them when it needs them
// instead of holding a list.
std::shared_ptr<ui::Picker> SAgeQueryController::createStyledPicker(std::function<int()> rows,
                                                                     std::function<std::string(int)> title) {
    const SLayoutConstants& c = SLayoutConstants::get();
    auto picker = std::make_shared<ui::Picker>();
    picker->numberOfRows = std::move(rows);
    picker->titleForRow = std::move(title);
    picker->font = {ui::BODY_FACE, c.textSize};
    picker->rowHeight = std::round(c.textSize * 2.5);
    picker->setBorder(1, ui::Color::grey());
    picker->setBackgroundColor(ui::Color::white());
    // The width is provisional, as doLayout() and togglePicker() set it to the button's. The
    // height stays.
    picker->setFrame({0, 0, 80, ui::Screen::main().isPad() ? 216.0 : 162.0});
    std::weak_ptr<SAgeQueryController> self = weak_from_this();
    picker->onSelect = [self](ui::Picker& p, int row) {
        if (auto controller = self.lock()) controller->pickerDidSelectRow(p, row);
    };
    return picker;
}

void SAgeQueryController::build() {
    const SLayoutConstants& c = SLayoutConstants::get();
    std::weak_ptr<SAgeQueryController> self = weak_from_this();

    m_titleLabel = std::make_shared<ui::Label>();
    m_titleLabel->setText(localizedString("veltra_id_age_gender_title", "Please enter your date of birth"));
    m_titleLabel->setBackgroundColor(ui::Color::clear());
    m_titleLabel->setTextColor(ui::Color::white());
    m_titleLabel->setFont({ui::BODY_FACE, c.textSize});
    m_titleLabel->setNumberOfLines(0);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setAlignment(ui::TextAlignment::CENTER);

    m_genderView = std::make_shared<SGenderView>([self](int32_t gender) {
        if (auto controller = self.lock()) controller->onGenderChanged(gender);
    });

    // tm_year counts from 1900, so 125 stands for 2025. The value is kept, and
    // pickerDidSelectRow() uses it to turn rows into years just as the year picker does for its
    // titles.
    m_currentYear = localNow().tm_year + 1900;
    m_monthArray = SUtils::monthArray();

    m_dayButton = createDateButton(dayTitle());
    m_monthButton = createDateButton(monthTitle());
    m_yearButton = createDateButton(yearTitle());

    // Row 0 is blank for "not chosen", so row and day are the same number. Days 1 to 31 are
    // offered whatever the month; validateBirthday() rejects a 31 April.
    m_dayPicker = createStyledPicker([] { return 32; },
                                     [](int row) { return row == 0 ? std::string() : std::to_string(row); });
    // The blank row 0 moves the months up by one: row 1 is m_monthArray[0]. If the controller is
    // gone, the picker has no rows.
    m_monthPicker = createStyledPicker([self] {
        auto controller = self.lock();
        return controller ? int(controller->m_monthArray.size()) + 1 : 0;
    },
                                       [self](int row) {
                                           auto controller = self.lock();
                                           if (!controller || row < 1 || size_t(row) > controller->m_monthArray.size())
                                               return std::string();
                                           return controller->m_monthArray[size_t(row) - 1];
                                       });
    const int64_t year = m_currentYear;
    // In 2025 there are 127 rows: a blank one, then 2025 in row 1 down to 1900 in row 126. The
    // maximum keeps the blank row even if the clock gives a year before 1899.
    m_yearPicker = createStyledPicker([year] { return int(std::max<int64_t>(1, year - 1898)); },
                                      [year](int row) { return row == 0 ? std::string() : std::to_string(year - row + 1); });

    m_doneButton = std::make_shared<ui::Button>();
    const ui::Image done = artwork("agequery_done_button", DONE, {120, 40});
    m_doneButton->setBackgroundImage(done);
    ui::Image disabled = done;
    // The disabled state keeps the image name and differs in the fallback colour alone.
    disabled.fallback = greyed(done.fallback);
    m_doneButton->setBackgroundImage(disabled, ui::Button::DISABLED);
    ui::Image down = artwork("agequery_done_button_down", greyed(DONE), {120, 40});
    m_doneButton->setBackgroundImage(down, ui::Button::HIGHLIGHTED);
    m_doneButton->setTitle(localizedString("veltra_id_done", "DONE"));
    m_doneButton->setEnabled(false);
    m_doneButton->setTitleFont({ui::TITLE_FACE, c.doneTextSize});
    m_doneButton->setTitleColor(ui::Color::black());
    m_doneButton->setTitleColor(ui::Color::black(0.5f), ui::Button::DISABLED);
    m_doneButton->addTouchUpInside([self](ui::Button&) {
        if (auto controller = self.lock()) controller->doneButtonTapped();
    });
    m_doneButton->sizeToFit();

    const auto makeLink = [&](const std::string& url, const std::string& text) {
        auto link = std::make_shared<SLinkLabel>(url);
        link->setText(text);
        link->setTextColor(ui::Color::white());
        link->setFont({ui::BODY_FACE, c.textSize});
        link->sizeToFit();
        return link;
    };
    m_tosLabel = makeLink(SUtils::termsOfServiceURL(), localizedString("veltra_id_terms_of_service", "Terms of Service"));
    m_ppLabel = makeLink(SUtils::privacyPolicyURL(), localizedString("veltra_id_privacy_policy", "Privacy Policy"));

    m_closeButton = std::make_shared<ui::Button>();
    const ui::Image close = artwork("agequery_close_button", ui::Color::white(0.8f), {20, 20});
    m_closeButton->setImage(close);
    // The button is larger than its picture, which makes it easier to hit. With a closeSize of 44
    // and a 20 point image, the insets take up 24 points in each direction.
    m_closeButton->imageEdgeInsets = {0, c.closeSize - close.size.width, c.closeSize - close.size.height, 0};
    m_closeButton->addTouchUpInside([self](ui::Button&) {
        if (auto controller = self.lock()) controller->closeButtonTapped();
    });

    // The gender view appears once updateDone() finds an age of 13 or more, a picker when its
    // button is tapped.
    m_genderView->setHidden(true);
    for (ui::Picker* p : pickers())
        p->setHidden(true);

    m_background = std::make_shared<ui::ImageView>(artwork("agequery_background", PANEL, {300, 340}));
    m_background->setUserInteractionEnabled(true);
    m_background->setClipsToBounds(true);
    // The panel takes its size from the image here; doLayout() centres it and uses its width for
    // everything inside.
    m_background->sizeToFit();
    m_tap = std::make_shared<ui::TapRecognizer>([self](ui::TapRecognizer&) {
        if (auto controller = self.lock()) controller->handleTap();
    });
    // Only while a picker is open, and beside the picker's own handling, so that it keeps working.
    m_tap->shouldReceiveTouch = [self](const ui::Touch&) {
        auto controller = self.lock();
        return controller && controller->anyPickerShown();
    };
    m_tap->recognizesSimultaneously = true;
    m_tap->cancelsTouchesInView = false;
    m_background->addGestureRecognizer(m_tap);
    // The pickers are added last so that they lie above the other controls, which they cover when
    // open.
    for (const auto& v : std::initializer_list<std::shared_ptr<ui::View>>{
             m_titleLabel, m_dayButton, m_monthButton, m_yearButton, m_doneButton, m_genderView, m_tosLabel, m_ppLabel,
             m_closeButton, m_dayPicker, m_monthPicker, m_yearPicker})
        m_background->addSubview(v);

    m_view = std::make_shared<SBaseView>([self] {
        if (auto controller = self.lock()) controller->doLayout();
    });
    m_view->addSubview(m_background);
}

// Day, month, year: doLayout() and buttonTapped() match pickers to their buttons by index, so this
// order must stay the same as in their button arrays.
std::vector<ui::Picker*> SAgeQueryController::pickers() const {
    return {m_dayPicker.get(), m_monthPicker.get(), m_yearPicker.get()};
}

void SAgeQueryController::doLayout() {
    const SLayoutConstants& c = SLayoutConstants::get();
    const double W = m_background->frame().width;
    const ui::Rect bounds = m_view->bounds();
    ui::Rect bg = m_background->frame();
    bg.x = (bounds.width - bg.width) / 2;
    bg.y = (bounds.height - bg.height) / 2;
    m_background->setFrame(bg);
    m_titleLabel->setFrame(ui::Rect{0, c.titleTop, W, c.titleHeight}.integral());

    ui::Button* buttons[3] = {m_dayButton.get(), m_monthButton.get(), m_yearButton.get()};
    double sum = 0;
    for (size_t i = 0; i < 3; ++i) {
        // Measured on each layout because the titles change: a chosen month's name may be wider or
        // narrower than "Month".
        buttons[i]->sizeToFit();
        sum += buttons[i]->frame().width;
        ui::Rect p = pickers()[i]->frame();
        p.width = buttons[i]->frame().width;
        pickers()[i]->setFrame(p);
    }
    // Centres the row of three buttons. With a width of 300, buttons of 80 and a spacing of 10, x
    // starts at (300 - 240 - 20) / 2 = 20, and the buttons stand at 20, 110 and 200.
    double x = (W - sum - 2 * c.dateSpacing) / 2;
    const double rowTop = c.titleTop + c.titleHeight;
    double rowBottom = rowTop;
    for (ui::Button* b : buttons) {
        const ui::Rect f = b->frame();
        b->setFrame(ui::Rect{x, rowTop, f.width, f.height}.integral());
        x = b->frame().maxX() + c.dateSpacing;
        rowBottom = std::max(rowBottom, b->frame().maxY());
    }
    m_genderView->setFrame({0, rowBottom + c.genderGap, W, c.genderHeight});

    const auto centre = [W](ui::View& v, double top) {
        const ui::Rect f = v.frame();
        v.setFrame(ui::Rect{(W - f.width) / 2, top, f.width, f.height}.integral());
    };
    // Each control is placed from the bottom edge of the one above it, so the order of these calls
    // matters.
    centre(*m_doneButton, m_genderView->frame().maxY() + c.doneGap);
    centre(*m_tosLabel, m_doneButton->frame().maxY() + c.termsGap);
    centre(*m_ppLabel, m_tosLabel->frame().maxY() + c.privacyGap);
    m_closeButton->setFrame({W - c.closeSize - c.closeMargin, c.closeMargin, c.closeSize, c.closeSize});
}

void SAgeQueryController::setCancellable(bool cancellable) {
    m_closeButton->setHidden(!cancellable);
}

void SAgeQueryController::setTitleText(const char* text) {
    if (text && *text) m_titleLabel->setText(text);
}

void SAgeQueryController::setTextColor(ui::Color color) {
    m_titleLabel->setTextColor(color);
    m_genderView->setTextColor(color);
    m_tosLabel->setTextColor(color);
    m_ppLabel->setTextColor(color);
}

void SAgeQueryController::setButtonTextColor(ui::Color color) {
    m_doneButton->setTitleColor(color);
    m_doneButton->setTitleColor(withAlpha(color, 0.5f), ui::Button::DISABLED);
    for (ui::Button* b : {m_dayButton.get(), m_monthButton.get(), m_yearButton.get()})
        b->setTitleColor(color);
}

void SAgeQueryController::setHighlightColor(ui::Color color) {
    m_tosLabel->setHighlightColor(color);
    m_ppLabel->setHighlightColor(color);
}

void SAgeQueryController::setRequiresGender(bool requiresGender) {
    if (requiresGender == m_requiresGender) return;
    m_requiresGender = requiresGender;
    onGenderChanged(m_genderView->gender());
}

bool SAgeQueryController::anyPickerShown() const {
    for (ui::Picker* p : pickers())
        if (!p->isHidden()) return true;
    return false;
}

// An open picker covers these controls, so they must not take touches meant for it. The date
// buttons stay active for switching pickers, and so does the close button.
void SAgeQueryController::setPanelTouchable(bool touchable) {
    for (ui::View* v : std::initializer_list<ui::View*>{m_genderView.get(), m_doneButton.get(), m_tosLabel.get(),
                                                        m_ppLabel.get()})
        v->setUserInteractionEnabled(touchable);
}

void SAgeQueryController::togglePicker(ui::Picker& picker, const ui::Button& button) {
    if (!picker.isHidden()) {
        picker.setHidden(true);
        return;
    }
    const ui::Rect b = button.frame();
    ui::Rect p = picker.frame();
    p.width = b.width;
    p.x = b.x + (b.width - p.width) / 2;
    // Puts the picker's middle on the button's. A button at y 100 with height 30 and a picker of
    // height 162 give 100 + 15 - 81 = 34.
    p.y = b.y + b.height / 2 - p.height / 2;
    picker.setFrame(p);
    picker.setHidden(false);
}

// Toggles the tapped button's picker and hides the other two, so at most one is open.
void SAgeQueryController::buttonTapped(ui::Button& sender) {
    ui::Button* buttons[3] = {m_dayButton.get(), m_monthButton.get(), m_yearButton.get()};
    for (size_t i = 0; i < 3; ++i) {
        if (buttons[i] == &sender)
            togglePicker(*pickers()[i], sender);
        else
            pickers()[i]->setHidden(true);
    }
    setPanelTouchable(!anyPickerShown());
}

void SAgeQueryController::handleTap() {
    for (ui::Picker* p : pickers())
        p->setHidden(true);
    setPanelTouchable(true);
}

void SAgeQueryController::pickerDidSelectRow(ui::Picker& picker, int row) {
    if (&picker == m_dayPicker.get()) {
        m_dob.day = row;
        m_dayButton->setTitle(row == 0 ? dayTitle() : std::to_string(row));
    } else if (&picker == m_monthPicker.get()) {
        m_dob.month = row;
        m_monthButton->setTitle(row == 0 || size_t(row) > m_monthArray.size() ? monthTitle()
                                                                               : m_monthArray[size_t(row) - 1]);
    } else {
        // Reverses the year picker's titles: with 2025 as the current year, row 1 is 2025 and row
        // 26 is 2000.
        m_dob.year = row == 0 ? 0 : m_currentYear - row + 1;
        m_yearButton->setTitle(row == 0 ? yearTitle() : std::to_string(m_dob.year));
    }
    // The new title may change the button's width, which moves the whole row.
    m_view->setNeedsLayout();
    updateDone();
}

void SAgeQueryController::updateDone() {
    const int64_t age = ageFromBirthday(m_dob.day, m_dob.month, m_dob.year);
    // The parts are tested for 0 because an incomplete date still yields an age. Day 0 of May 1990
    // counts as 30 April 1990, which would show the gender view too early.
    m_genderView->setHidden(m_dob.day == 0 || m_dob.month == 0 || m_dob.year == 0 || age < 13);
    const bool valid = validateBirthday(m_dob.day, m_dob.month, m_dob.year);
    // Below 13 a valid date is enough, even when a gender is required.
    const bool needsGender = age >= 13 && m_requiresGender;
    m_doneButton->setEnabled(valid && (!needsGender || m_genderView->gender() != 0));
}

void SAgeQueryController::onGenderChanged(int32_t gender) {
    // When no gender is required the button depends on the date alone, so the choice leaves it as
    // updateDone() set it.
    if (!m_requiresGender) return;
    m_doneButton->setEnabled(gender != 0 && validateBirthday(m_dob.day, m_dob.month, m_dob.year));
}

void SAgeQueryController::doneButtonTapped() {
    if (!validateBirthday(m_dob.day, m_dob.month, m_dob.year)) return;
    const int64_t age = ageFromBirthday(m_dob.day, m_dob.month, m_dob.year);
    // The gender view may still hold a choice made while an earlier date gave 13 or more; below 13
    // it is not passed on.
    const int32_t gender = age >= 13 ? m_genderView->gender() : 0;
    char date[32];
    // Padded with zeros, so 7 April 1990 becomes "1990-04-07".
    std::snprintf(date, sizeof date, "%04ld-%02ld-%02ld", long(m_dob.year), long(m_dob.month), long(m_dob.day));
    dismiss();
    if (m_delegate) m_delegate->onCompletedWithAge(age, date, gender);
}

void SAgeQueryController::closeButtonTapped() {
    dismiss();
    if (m_delegate) m_delegate->onCancelled();
}

void SAgeQueryController::present() {
    // An earlier dismiss() may still be fading out. Its animation is stopped and its dimming view
    // removed, so that two never lie on top of each other.
    if (m_fade) m_fade->cancel();
    if (m_dimming) m_dimming->removeFromSuperview();
    ui::View& root = ui::Screen::main().root();
    m_dimming = std::make_shared<ui::View>(root.bounds());
    m_dimming->setName("AgeQueryDimming");
    m_dimming->setBackgroundColor(ui::Color::black(0.5f));
    m_view->setFrame(m_dimming->bounds());
    m_view->setNeedsLayout();
    m_dimming->addSubview(m_view);
    m_dimming->setAlpha(0);
    root.addSubview(m_dimming);
    // The animation holds the view itself and needs no access to the controller.
    std::shared_ptr<ui::View> dim = m_dimming;
    m_fade = ui::Animation::start(0.3, [dim](double t) { dim->setAlpha(float(t)); });
}

void SAgeQueryController::dismiss() {
    if (m_fade) m_fade->cancel();
    std::shared_ptr<ui::View> dim = m_dimming;
    if (!dim) return;
    // Starts from the present opacity, so closing during the fade-in does not jump: from 0.4 it
    // goes through 0.2 at half time down to 0.
    const float from = dim->alpha();
    m_fade = ui::Animation::start(
        0.3, [dim, from](double t) { dim->setAlpha(float(from * (1 - t))); }, [dim] { dim->removeFromSuperview(); });
}

// The views are changed in a task on the default event processor, not in the call itself. The task
// keeps the view and not the controller, which may be gone by the time it runs.
void SAgeQueryController::cleanUpThreadSafe() {
    std::shared_ptr<ui::View> view = m_view;
    lang::event::EventProcessor::getDefault()->enqueue(
        0,
        [view] {
            ui::View* dim = view ? view->superview() : nullptr;
            if (!dim) return;
            lang::log::log("AgeQuery", __FILE__, __func__, __LINE__, lang::log::WARNING,
                           "WARNING: AgeGenderQuery destroyed while shown!");
            // Kept while it leaves its parent, which may hold the last reference.
            const std::shared_ptr<ui::View> keep = dim->shared_from_this();
            keep->removeFromSuperview();
        },
        -1);
}

bool SAgeQueryController::validateBirthday(int64_t day, int64_t month, int64_t year) {
    if (month < 1 || month > 12 || day < 1 || year < 1 || year > 9999) return false;
    // Comes after the month check, which the table lookup relies on. 29 February 2023 fails here,
    // as that month has 28 days.
    if (day > daysInMonth(month, year)) return false;
    std::tm midnight{};
    midnight.tm_year = int(year - 1900);
    midnight.tm_mon = int(month - 1);
    midnight.tm_mday = int(day);
    // A date is valid from its midnight in UTC, so today passes and a future date does not. The
    // device's time zone plays no part.
    return wallClockSeconds() >= int64_t(timegm(&midnight));
}

int64_t SAgeQueryController::ageFromBirthday(int64_t day, int64_t month, int64_t year) {
    // Beyond these no calendar date is meant; the local calendar would overflow.
    if (day < 0 || day > 1000 || month < 0 || month > 1000 || year < 0 || year > 100000) return 0;
    std::tm birth{};
    birth.tm_year = int(year - 1900);
    birth.tm_mon = int(month - 1);
    birth.tm_mday = int(day);
    // Noon, with daylight saving left for mktime to work out, keeps a shift of an hour from moving
    // the date to a neighbouring day.
    birth.tm_hour = 12;
    birth.tm_isdst = -1;
    // Normalised as the calendar does: day 0 is the last day of the month before.
    std::mktime(&birth);
    const std::tm now = localNow();
    int64_t age = int64_t(now.tm_year) - birth.tm_year;
    // Takes a year off until the birthday is reached: born on 20 June 2010, one is 14 on 19 June
    // 2025 and 15 the day after. Someone born on 29 February 2012 turns 13 on 1 March 2025. A
    // birth date in the future gives a negative age.
    if (now.tm_mon < birth.tm_mon || (now.tm_mon == birth.tm_mon && now.tm_mday < birth.tm_mday)) --age;
    return age;
}

} // namespace nbx
