#pragma once

#include "veltra/ui/Button.h"
#include "veltra/ui/Image.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/Layout.h"
#include "veltra/ui/Picker.h"
#include "veltra/ui/TextField.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nbx {

// Registration step 1: the date of birth in three boxes, each filled through its own picker, and
// the links to the terms of service and the privacy policy.
class SRegisterView1 : public ui::View {
public:
    const char* className() const override { return "SRegisterView1"; }
    static std::shared_ptr<SRegisterView1> registerView1();
    std::vector<ui::Outlet> outlets();
    void awakeFromNib();

    void initPickerViews();
    int numberOfRows(const ui::Picker& picker) const;
    std::string titleForRow(const ui::Picker& picker, int row) const;
    void pickerDidSelectRow(ui::Picker& picker, int row);
    // A tap on the screen, at a point of its coordinates.
    void handleTapGestureRecognizer(ui::Point point);
    void handleEulaLabelTapGestureRecognizer();
    void handlePrivacyPolicyLabelTapGestureRecognizer();
    void dayTextFieldpressed();
    void monthTextFieldpressed();
    void yearTextFieldpressed();
    void dayPickerpressed();
    void monthPickerpressed();
    void yearPickerpressed();

    // The day number, the month's position from 0 and the year last picked or read back.
    int64_t date() const { return m_selectedDay; }
    int64_t month() const { return m_selectedMonth; }
    int64_t year() const { return m_selectedYear; }
    const std::vector<std::string>& monthNames() const { return m_monthArray; }
    static std::string stringWithString(const std::string& text, int leadingSpaces);

    // The date boxes' images: closed, with its picker open, and marked wrong by the login flow.
    static ui::Image closedBoxImage();
    static ui::Image openBoxImage();
    static ui::Image errorBoxImage();

    std::shared_ptr<ui::Button> backButton, questionButton, continueButton;
    std::shared_ptr<ui::Picker> dayFieldPicker, monthFieldPicker, yearFieldPicker;
    std::shared_ptr<ui::TextField> dayTextField, monthTextField, yearTextField;
    std::shared_ptr<ui::Label> registerLabel, screenNumberLabel, tosLabel, dobLabel, eulaLabel, andLabel,
        privacyPolicyLabel;

private:
    // One box with its picker and list, for the opening and closing they share.
    struct DateBox {
        ui::TextField& box;
        ui::Picker& picker;
        const std::vector<std::string>& entries;
        int64_t& selected;
        const char* name;
    };
    DateBox dayBox();
    DateBox monthBox();
    DateBox yearBox();
    void pressBox(const DateBox& box);
    void recordRow(const DateBox& box);
    int64_t rowOfSelection(const DateBox& box) const;
    void closeExcept(const ui::Picker* open);
    bool allPickersHidden() const;

    std::vector<std::string> m_dateArray, m_monthArray, m_yearArray;
    int64_t m_currentDay = 0, m_currentMonth = 0, m_currentYear = 0;
    int64_t m_selectedDay = 0, m_selectedMonth = 0, m_selectedYear = 0;
};

} // namespace nbx
