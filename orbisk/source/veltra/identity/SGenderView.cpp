/*
 * Lays out a gender title and two radio buttons in one centred row. A tap records 1 for male or 2
 * for female, updates both radio images and passes the number to the optional handler. Layout
 * first has computeSize remeasure the title and total the widths, then places the children from
 * left to right.
 */
#include "veltra/identity/SGenderView.h"

#include "veltra/core/Language.h"
#include "veltra/identity/SLayoutConstants.h"

#include <cmath>

namespace nbx {
namespace {

const ui::Image RADIO_OFF{"agequery_radio_button_off", 0, 0, ui::Color::white(0.35f), {}};
const ui::Image RADIO_ON{"agequery_radio_button_on", 0, 0, ui::Color::white(), {}};

// Halves go up even below zero: 2.5 gives 3 and -2.5 gives -2, where std::round would give -3.
double roundHalfUp(double v) {
    return std::floor(v + 0.5);
}

} // namespace

SGenderView::SGenderView(Handler handler) : m_handler(std::move(handler)) {
    const SLayoutConstants& c = SLayoutConstants::get();
    m_titleLabel = std::make_shared<ui::Label>();
    m_titleLabel->setText(localizedString("veltra_id_gender", "Gender"));
    m_titleLabel->setTextColor(ui::Color::white());
    m_titleLabel->setBackgroundColor(ui::Color::clear());
    m_titleLabel->setFont({ui::BODY_FACE, c.textSize});
    m_titleLabel->sizeToFit();
    ui::Rect f = m_titleLabel->frame();
    f.height = c.genderHeight;
    m_titleLabel->setFrame(f);
    m_maleButton = createGenderButton(localizedString("veltra_id_male", "Male"));
    m_femaleButton = createGenderButton(localizedString("veltra_id_female", "Female"));
    addSubview(m_titleLabel);
    addSubview(m_maleButton);
    addSubview(m_femaleButton);
    spacing = c.genderSpacing;
}

std::shared_ptr<ui::Button> SGenderView::createGenderButton(const std::string& title) {
    const SLayoutConstants& c = SLayoutConstants::get();
    auto button = std::make_shared<ui::Button>();
    // Equal and opposite insets shift the title sideways, making room beside the radio image
    // without narrowing the title's space.
    button->titleEdgeInsets = {0, c.genderTitleInset, 0, -c.genderTitleInset};
    button->contentEdgeInsets = {0, c.genderContentInset, 0, c.genderContentInset};
    button->adjustsImageWhenHighlighted = false;
    button->setTitle(title);
    button->setTitleColor(ui::Color::white());
    button->setTitleFont({ui::BODY_FACE, c.textSize});
    button->setImage(RADIO_OFF);
    button->sizeToFit();
    // The row owns its buttons, so a plain back pointer is safe.
    button->addTouchUpInside([this](ui::Button& sender) { buttonTapped(sender); });
    return button;
}

void SGenderView::buttonTapped(ui::Button& sender) {
    // The sender is compared by address and anything but the male button counts as female, so a
    // third button would need its own case.
    const bool male = &sender == m_maleButton.get();
    m_gender = male ? 1 : 2;
    m_maleButton->setImage(male ? RADIO_ON : RADIO_OFF);
    m_femaleButton->setImage(male ? RADIO_OFF : RADIO_ON);
    if (m_handler) m_handler(m_gender);
}

void SGenderView::setTextColor(ui::Color color) {
    m_titleLabel->setTextColor(color);
    m_maleButton->setTitleColor(color);
    m_femaleButton->setTitleColor(color);
}

double SGenderView::computeSize() {
    double sum = 0;
    for (const auto& child : subviews()) {
        if (auto* label = dynamic_cast<ui::Label*>(child.get())) {
            const ui::Size text = ui::measureText(label->text(), label->font());
            const ui::Rect f = label->frame();
            label->setFrame(ui::Rect{f.x, f.y, roundHalfUp(text.width), roundHalfUp(text.height)}.integral());
        }
        sum += child->frame().width;
    }
    // Spacing goes between children only: widths 50, 60 and 70 with spacing 10 give 180 + 20 =
    // 200.
    const size_t n = subviews().size();
    return n == 0 ? 0 : sum + spacing * double(n - 1);
}

void SGenderView::layoutSubviews() {
    const ui::Rect b = bounds();
    // In a view 300 wide, such a row of 200 starts at x = 50, with the next children at 110 and
    // 180. Wider content is capped to the view, so x becomes 0 and the row overflows on the right.
    // computeSize has to run before the loop because it changes the title's frame.
    double x = (b.width - std::min(computeSize(), b.width)) / 2;
    for (const auto& child : subviews()) {
        const ui::Rect f = child->frame();
        const double y = f.height < b.height ? (b.height - f.height) / 2 : 0;
        child->setFrame({x, y, f.width, f.height});
        x += f.width + spacing;
    }
}

} // namespace nbx
