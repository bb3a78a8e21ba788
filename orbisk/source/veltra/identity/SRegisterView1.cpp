/*
 * Runs a date of birth form in which three text boxes each open a picker with its own list of
 * entries. A tap goes through handleTapGestureRecognizer, which follows links, records a tapped
 * picker's row, then toggles the tapped box through pressBox and closes the other pickers. dayBox,
 * monthBox and yearBox bundle a box, its picker, its list and its stored selection, so that
 * pressBox and recordRow can serve all three. awakeFromNib has to run first, as it fills the lists
 * and today's date.
 */
#include "veltra/identity/SRegisterView1.h"

#include "veltra/core/Language.h"
#include "veltra/core/Tokens.h"
#include "veltra/identity/SHVBox.h"
#include "veltra/identity/SUtils.h"
#include "veltra/ui/Screen.h"

#include "lang/Log.h"
#include "lang/String.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>

namespace nbx {
namespace {

// The leading number of a box's text, blanks skipped; 0 without one.
int64_t leadingNumber(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

void logPressed(const char* name, int64_t value) {
    lang::log::log("RegisterView1", __FILE__, __func__, __LINE__, lang::log::DEBUG, "RegisterView1 - %sTextFieldpressed %ld",
                   name, long(value));
}

} // namespace

ui::Image SRegisterView1::closedBoxImage() {
    return {"corvelle_datemonthyear_button", 0, 0, {0.93f, 0.93f, 0.9f, 1}, {}};
}

ui::Image SRegisterView1::openBoxImage() {
    return {"corvelle_datemonthyear_button_up", 0, 0, {1, 0.95f, 0.75f, 1}, {}};
}

ui::Image SRegisterView1::errorBoxImage() {
    return {"corvelle_datemonthyear_button_error", 0, 0, {0.95f, 0.55f, 0.55f, 1}, {}};
}

std::shared_ptr<SRegisterView1> SRegisterView1::registerView1() {
    return SUtils::loadScreen<SRegisterView1>();
}

std::vector<ui::Outlet> SRegisterView1::outlets() {
    return {ui::outlet("backButton", backButton),
            ui::outlet("questionButton", questionButton),
            ui::outlet("continueButton", continueButton),
            ui::outlet("dayFieldPicker", dayFieldPicker),
            ui::outlet("monthFieldPicker", monthFieldPicker),
            ui::outlet("yearFieldPicker", yearFieldPicker),
            ui::outlet("dayTextField", dayTextField),
            ui::outlet("monthTextField", monthTextField),
            ui::outlet("yearTextField", yearTextField),
            ui::outlet("registerLabel", registerLabel),
            ui::outlet("screenNumberLabel", screenNumberLabel),
            ui::outlet("tosLabel", tosLabel),
            ui::outlet("dobLabel", dobLabel),
            ui::outlet("eulaLabel", eulaLabel),
            ui::outlet("andLabel", andLabel),
            ui::outlet("privacyPolicyLabel", privacyPolicyLabel)};
}

// The blanks indent the text inside a box: 3 before "12" gives "   12". Clamping at 0 matters
// because a negative count cast to size_t would ask for an enormous string.
std::string SRegisterView1::stringWithString(const std::string& text, int leadingSpaces) {
    return std::string(size_t(std::max(0, leadingSpaces)), ' ') + text;
}

// Needs bound outlets, which it dereferences unchecked, and an object already held by a
// shared_ptr, since initPickerViews takes weak_from_this.
void SRegisterView1::awakeFromNib() {
    dobLabel->setText(localizedString("veltra_id_birthday", "Date of Birth"));
    dayTextField->setPlaceholder(stringWithString(localizedString("veltra_id_date_field_day", "Day"), 1));
    monthTextField->setPlaceholder(stringWithString(localizedString("veltra_id_date_field_month", "Month"), 1));
    yearTextField->setPlaceholder(stringWithString(localizedString("veltra_id_date_field_year", "Year"), 1));
    tosLabel->setText(localizedString("veltra_id_agree_by_sign_in", "By registering, you are agreeing to our"));
    andLabel->setText(localizedString("veltra_id_and", " and"));
    eulaLabel->setText(localizedString("veltra_id_terms_of_service", "Terms of Service"));
    privacyPolicyLabel->setText(localizedString("veltra_id_privacy_policy", " Privacy Policy."));
    registerLabel->setText(localizedString("veltra_id_sign_up_title", "REGISTER"));
    continueButton->setTitle(localizedString("veltra_id_continue", "CONTINUE"));
    SUtils::addTapHandler(*this, &SRegisterView1::handleTapGestureRecognizer);
    initPickerViews();

    if (auto* box = dynamic_cast<SHVBox*>(registerLabel->superview())) box->setSpacing(4);
    if (auto* box = dynamic_cast<SHVBox*>(eulaLabel->superview()); box && getLanguage() == "ru") {
        // Russian needs the second row the box has room for.
        ui::Rect f = box->frame();
        f.height *= 2;
        box->setFrame(f);
    }
    registerLabel->setFontName(ui::TITLE_FACE);
    for (ui::Label* label : {screenNumberLabel.get(), tosLabel.get(), dobLabel.get(), andLabel.get(), eulaLabel.get(),
                             privacyPolicyLabel.get()})
        label->setFontName(ui::BODY_FACE);
    continueButton->setAdjustsTitleToFitWidth(true);
    continueButton->setTitleFontName(ui::TITLE_FACE);
    SUtils::centerFrameInView(*this);
}

// Rebuilds the three lists and reads today's date in local time. Clearing first keeps a second
// call from doubling the entries. Rows start at 0, so day 15 stands on row 14 and the year 2024 on
// row 124.
void SRegisterView1::initPickerViews() {
    m_dateArray.clear();
    for (int day = 1; day <= 31; ++day)
        m_dateArray.push_back(std::to_string(day));
    m_monthArray = SUtils::monthArray();
    const std::time_t now = std::time_t(wallClockSeconds());
    std::tm today{};
    localtime_r(&now, &today);
    m_currentDay = today.tm_mday;
    // tm_mon counts from 0 and tm_year from 1900, so m_currentMonth runs from 1 to 12, unlike
    // m_selectedMonth, which is a position from 0.
    m_currentMonth = today.tm_mon + 1;
    m_currentYear = today.tm_year + 1900;
    m_yearArray.clear();
    for (int64_t year = 1900; year <= m_currentYear; ++year)
        m_yearArray.push_back(std::to_string(year));

    // The pickers belong to this view and keep these callbacks, so a strong pointer would form a
    // cycle and the view would never be freed. Once the view is gone they answer 0 rows, an empty
    // title or nothing.
    std::weak_ptr<ui::View> weak = weak_from_this();
    for (ui::Picker* picker : {dayFieldPicker.get(), monthFieldPicker.get(), yearFieldPicker.get()}) {
        picker->numberOfRows = [weak, picker] {
            auto self = std::static_pointer_cast<SRegisterView1>(weak.lock());
            return self ? self->numberOfRows(*picker) : 0;
        };
        picker->titleForRow = [weak, picker](int row) {
            auto self = std::static_pointer_cast<SRegisterView1>(weak.lock());
            return self ? self->titleForRow(*picker, row) : std::string();
        };
        picker->onSelect = [weak](ui::Picker& p, int row) {
            if (auto self = std::static_pointer_cast<SRegisterView1>(weak.lock())) self->pickerDidSelectRow(p, row);
        };
        picker->setBorder(1, ui::Color::grey());
        picker->setBackgroundColor(ui::Color::white(0.98f));
    }
    dayFieldPicker->selectRow(int(m_currentDay - 1), true);
    monthFieldPicker->selectRow(int(m_currentMonth - 1), true);
    yearFieldPicker->selectRow(int(m_currentYear - 1900), true);
}

// The bundle refers to the stored selection instead of copying it, which is how recordRow and
// pressBox can write box.selected through a const DateBox and change m_selectedDay.
SRegisterView1::DateBox SRegisterView1::dayBox() {
    return {*dayTextField, *dayFieldPicker, m_dateArray, m_selectedDay, "day"};
}

SRegisterView1::DateBox SRegisterView1::monthBox() {
    return {*monthTextField, *monthFieldPicker, m_monthArray, m_selectedMonth, "month"};
}

SRegisterView1::DateBox SRegisterView1::yearBox() {
    return {*yearTextField, *yearFieldPicker, m_yearArray, m_selectedYear, "year"};
}

int SRegisterView1::numberOfRows(const ui::Picker& picker) const {
    if (&picker == dayFieldPicker.get()) return int(m_dateArray.size());
    if (&picker == monthFieldPicker.get()) return int(m_monthArray.size());
    return int(m_yearArray.size());
}

std::string SRegisterView1::titleForRow(const ui::Picker& picker, int row) const {
    const auto& list = &picker == dayFieldPicker.get()     ? m_dateArray
                       : &picker == monthFieldPicker.get() ? m_monthArray
                                                           : m_yearArray;
    return row >= 0 && size_t(row) < list.size() ? list[size_t(row)] : std::string();
}

void SRegisterView1::pickerDidSelectRow(ui::Picker& picker, int row) {
    // pressBox moves the row while the picker is still hidden, so a selection reported then must
    // not write into the box; otherwise opening an empty box could fill it with today's value.
    if (picker.isHidden()) return;
    const std::string entry = titleForRow(picker, row);
    ui::TextField& box = &picker == dayFieldPicker.get()     ? *dayTextField
                         : &picker == monthFieldPicker.get() ? *monthTextField
                                                             : *yearTextField;
    box.setText(stringWithString(entry, 3));
}

// The row a value picked or read back stands on.
int64_t SRegisterView1::rowOfSelection(const DateBox& box) const {
    // Undoes what recordRow stores: day 20 gives row 19, month 2 stays row 2, year 1990 gives row
    // 90.
    if (&box.picker == dayFieldPicker.get()) return box.selected - 1;
    if (&box.picker == monthFieldPicker.get()) return box.selected;
    return box.selected - 1900;
}

// Turns the picker's row into the stored value: row 19 of the days reads "20" and stores 20, while
// row 2 of the months stores 2. A day or year row outside its list has an empty title and stores
// 0.
void SRegisterView1::recordRow(const DateBox& box) {
    const int row = box.picker.selectedRow();
    // The month is its position; day and year are the entries' numbers.
    box.selected = &box.picker == monthFieldPicker.get() ? row : leadingNumber(titleForRow(box.picker, row));
}

// Toggles one box. Closing stores the row and writes its entry into the box; opening takes the row
// from the box's text, or from today's date when it is empty. On 15 March an empty day box opens
// at row 14; after a move to row 19 a second press leaves "   20" in the box and 20 in
// m_selectedDay, and the next press leads back to row 19.
void SRegisterView1::pressBox(const DateBox& box) {
    if (!box.picker.isHidden()) {
        recordRow(box);
        box.box.setText(stringWithString(titleForRow(box.picker, box.picker.selectedRow()), 3));
        box.picker.setHidden(true);
        box.box.setBackground(closedBoxImage());
        return;
    }
    if (!box.box.text().empty()) {
        if (&box.picker == monthFieldPicker.get()) {
            // The box holds the name with its indent, so it is trimmed before the search: "   Mar"
            // becomes "Mar", position 2 in the English list. A name that is not in the list falls
            // back to 0, the first month.
            const auto it = std::find(m_monthArray.begin(), m_monthArray.end(), lang::trim(box.box.text()));
            box.selected = it == m_monthArray.end() ? 0 : int64_t(it - m_monthArray.begin());
        } else {
            box.selected = leadingNumber(box.box.text());
        }
        box.picker.selectRow(int(rowOfSelection(box)), false);
        logPressed(box.name, box.selected);
    } else {
        const int64_t today = &box.picker == dayFieldPicker.get()     ? m_currentDay - 1
                              : &box.picker == monthFieldPicker.get() ? m_currentMonth - 1
                                                                      : m_currentYear - 1900;
        box.picker.selectRow(int(today), false);
    }
    box.picker.setHidden(false);
    box.box.setBackground(openBoxImage());
}

void SRegisterView1::dayTextFieldpressed() {
    pressBox(dayBox());
}

void SRegisterView1::monthTextFieldpressed() {
    pressBox(monthBox());
}

void SRegisterView1::yearTextFieldpressed() {
    pressBox(yearBox());
}

void SRegisterView1::dayPickerpressed() {
    recordRow(dayBox());
}

void SRegisterView1::monthPickerpressed() {
    recordRow(monthBox());
}

void SRegisterView1::yearPickerpressed() {
    recordRow(yearBox());
}

bool SRegisterView1::allPickersHidden() const {
    return dayFieldPicker->isHidden() && monthFieldPicker->isHidden() && yearFieldPicker->isHidden();
}

// Takes the picker to spare, or null to close all three. It hides without recording a row, so
// handleTapGestureRecognizer calls recordRow for a tapped picker beforehand.
void SRegisterView1::closeExcept(const ui::Picker* open) {
    const std::pair<ui::Picker*, ui::TextField*> pairs[] = {{dayFieldPicker.get(), dayTextField.get()},
                                                            {monthFieldPicker.get(), monthTextField.get()},
                                                            {yearFieldPicker.get(), yearTextField.get()}};
    for (const auto& [picker, box] : pairs) {
        if (picker == open) continue;
        picker->setHidden(true);
        box->setBackground(closedBoxImage());
    }
}

void SRegisterView1::handleEulaLabelTapGestureRecognizer() {
    const std::string url = SUtils::termsOfServiceURL();
    // While a picker is open the link is left alone, and handleTapGestureRecognizer goes on to
    // close the picker. The URL is empty as long as no web site address is set.
    if (allPickersHidden() && !url.empty()) ui::openURL(url);
}

void SRegisterView1::handlePrivacyPolicyLabelTapGestureRecognizer() {
    const std::string url = SUtils::privacyPolicyURL();
    if (allPickersHidden() && !url.empty()) ui::openURL(url);
}

void SRegisterView1::handleTapGestureRecognizer(ui::Point point) {
    const auto hits = [this, point](const ui::View& view) { return SUtils::tapHits(view, point, *this); };
    if (hits(*eulaLabel)) handleEulaLabelTapGestureRecognizer();
    if (hits(*privacyPolicyLabel)) handlePrivacyPolicyLabelTapGestureRecognizer();

    // This must come before the closing below: tapHits rejects a hidden view, so a picker closed
    // first would no longer count as tapped and its row would not be recorded.
    if (hits(*dayFieldPicker))
        dayPickerpressed();
    else if (hits(*monthFieldPicker))
        monthPickerpressed();
    else if (hits(*yearFieldPicker))
        yearPickerpressed();

    if (hits(*dayTextField)) {
        dayTextFieldpressed();
        // The pressed picker is spared because pressBox has just set its state; hiding it here
        // would undo an opening.
        closeExcept(dayFieldPicker.get());
    } else if (hits(*monthTextField)) {
        monthTextFieldpressed();
        closeExcept(monthFieldPicker.get());
    } else if (hits(*yearTextField)) {
        yearTextFieldpressed();
        closeExcept(yearFieldPicker.get());
    } else {
        closeExcept(nullptr);
    }
}

} // namespace nbx
