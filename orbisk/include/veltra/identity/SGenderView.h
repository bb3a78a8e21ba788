/*
 * Declares a row that keeps one gender choice as a number and holds a callback that takes such a
 * number. The label and buttons are handed out as references, so callers can restyle them but
 * cannot swap the pointers.
 */
#pragma once

#include "veltra/ui/Button.h"
#include "veltra/ui/Label.h"
#include "veltra/ui/View.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nbx {

// A row of a title and two radio buttons, male and female; gender 0 none, 1 male, 2 female.
class SGenderView : public ui::View {
public:
    using Handler = std::function<void(int32_t gender)>;

    // Delegates with an empty handler. Calling an empty std::function throws
    // std::bad_function_call, so m_handler has to be tested before it is called.
    SGenderView() : SGenderView(Handler()) {}
    explicit SGenderView(Handler handler);
    const char* className() const override { return "SGenderView"; }

    int32_t gender() const { return m_gender; }
    void setTextColor(ui::Color color);
    double computeSize();
    void layoutSubviews() override;
    void buttonTapped(ui::Button& sender);

    ui::Label& titleLabel() { return *m_titleLabel; }
    ui::Button& maleButton() { return *m_maleButton; }
    ui::Button& femaleButton() { return *m_femaleButton; }
    double spacing = 0;

    std::shared_ptr<ui::Button> createGenderButton(const std::string& title);

private:
    std::shared_ptr<ui::Label> m_titleLabel;
    std::shared_ptr<ui::Button> m_maleButton;
    std::shared_ptr<ui::Button> m_femaleButton;
    int32_t m_gender = 0;
    Handler m_handler;
};

} // namespace nbx
