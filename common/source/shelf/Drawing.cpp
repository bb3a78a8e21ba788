/*
 * Places the product icons on pages and draws the shelf, a panel that slides in from the right
 * edge of the screen. Layout stores each icon's position in panel units, including the current
 * scroll and drag, so it has to run again after either changes. Drawing then sets the scale and
 * translation that map panel units to pixels, and the icon pass and the press test both depend on
 * that scale. The handle and its notification bubble are drawn even when the panel is not open.
 * The caller's draw state is put back at the end.
 */
#include "ShelfImpl.h"

#include "gr/Context.h"
#include "gr/DrawState.h"
#include "lang/String.h"
#include "math/Transform.h"

#include <algorithm>
#include <climits>

namespace veltrashelf {

namespace {

const game::Anchor PIVOT{game::Anchor::VPIVOT, game::Anchor::HPIVOT};
const game::Anchor CENTRED{game::Anchor::VCENTER, game::Anchor::HCENTER};
constexpr uint32_t STORE_VEIL = 0x7FFFFFFF;

void drawAtPivot(gr::Context* context, const game::Sprite* sprite, float x, float y) {
    sprite->draw(context, PIVOT, nullptr, nullptr, x, y);
}

// Makes coordinates plain screen pixels for the full-screen fills.
void setScreenSpace(gr::DrawState& state) {
    state.translation[0] = state.translation[1] = 0;
    state.scale[0] = state.scale[1] = 1;
}

} // namespace

// Walks the products row by row and page by page. The column number keeps growing across pages
// while the row restarts: with 4 columns and 2 rows, products 0 to 3 take columns 0 to 3 of row 0,
// 4 to 7 the same columns of row 1, and product 8 starts page 1 at column 4.
void VeltraShelf::Impl::layoutIcons() {
    if (state == APPEARING || state == COLLAPSED) return;
    const int bgW = assets->background->getWidth();
    const int bgH = assets->background->getHeight();
    int maxW = INT_MIN, maxH = INT_MIN;
    for (const Product& product : assets->products)
        for (const std::string* name : {&product.icon, &product.iconNotInstalled})
            if (const game::Sprite* sprite = assets->findSprite(*name, false)) {
                maxW = std::max(maxW, sprite->getWidth());
                maxH = std::max(maxH, sprite->getHeight());
            }
    const int cols = assets->settings.iconsPerRow;
    const int rows = assets->settings.iconsPerColumn;
    // Free space is shared among one more gap than there are icons: width 1000 with 4 icons of 200
    // leaves (1000 - 800) / 5 = 40.
    const int hGap = (bgW - cols * maxW) / (cols + 1);
    const int vGap = (bgH - rows * maxH) / (rows + 1);
    const int halfW = maxW / 2, halfH = maxH / 2;
    const int pivotHalf = assets->background->getPivotX() / 2;
    int col = 0, row = 0, page = 0;
    for (Product& product : assets->products) {
        const game::Sprite* icon = assets->findSprite(product.icon, false);
        // Set per product, so a page that has been started but gets no icon is not counted: 8
        // products on 4 by 2 pages leave this at 0.
        lastPage = page;
        // The extra gap per page makes a page as wide as the background, apart from integer
        // rounding: 4 * (40 + 200) + 40 = 1000. Scrolling by one background width thus shows the
        // next page in the same place.
        product.x = static_cast<float>(hGap) + static_cast<float>(halfW) + static_cast<float>(col * hGap) +
                    static_cast<float>(page * hGap) + static_cast<float>((col - 1) * maxW) + pageDrag -
                    static_cast<float>(pivotHalf) + scroll + static_cast<float>(icon->getWidth());
        product.y = static_cast<float>(vGap) + static_cast<float>(halfH) + static_cast<float>((row - 1) * maxH) +
                    static_cast<float>(icon->getHeight()) + assets->settings.rowSpacing * static_cast<float>(row * vGap);
        if ((col + 1) % cols != 0) {
            ++col;
        } else if (++row % rows != 0) {
            // Back to the first column of the current page, not to 0: column 7 with 4 per row
            // returns to 4.
            col = (col / cols) * cols;
        } else {
            row = 0;
            ++page;
            ++col;
        }
    }
}

// True while a press that began on the icon is still on it and has hardly dragged the page.
bool VeltraShelf::Impl::isIconPressed(const Product& product) const {
    const game::Sprite* icon = assets->findSprite(product.icon, false);
    if (!icon || samples.empty() || !pressed) return false;
    // maxPageDrag is divided by the scale to compare it in panel units; an icon 200 wide tolerates
    // a drag of 6.
    if (maxPageDrag / scale > 0.03f * static_cast<float>(icon->getWidth())) return false;
    const auto inside = [&](std::pair<int, int> p) {
        const float left = product.x - static_cast<float>(icon->getPivotX());
        const float top = product.y - static_cast<float>(icon->getPivotY());
        const float px = static_cast<float>(p.first), py = static_cast<float>(p.second);
        // Left and top edges count as inside, right and bottom ones do not, so icons that touch
        // never both claim a point.
        return px >= left && px < left + static_cast<float>(icon->getWidth()) && py >= top &&
               py < top + static_cast<float>(icon->getHeight());
    };
    const Sample& newest = samples.back();
    // The press point is converted with the panel position of that moment, offset by pageDrag
    // because product.x already contains the drag made since.
    return inside(toPanel(newest.x, newest.y, panelX, panelY)) &&
           inside(toPanel(pressX, pressY, panelXAtPress - pageDrag, panelYAtPress));
}

void VeltraShelf::Impl::draw() {
    if (!allowed || !assets || assets->products.empty() || state == HIDDEN) return;
    // A copy to restore from, whereas view refers to the live state and its changes take effect at
    // once.
    const gr::DrawState saved = context->getDrawState();
    gr::DrawState& view = context->getDrawState();
    const Assets& a = *assets;
    const Settings& s = a.settings;
    const int screenW = context->getWidth();
    const int screenH = context->getHeight();
    const float W = static_cast<float>(screenW), H = static_cast<float>(screenH);
    const float bgW = static_cast<float>(a.background->getWidth());
    const float bgH = static_cast<float>(a.background->getHeight());
    const bool open = isOpen();

    if (open) {
        setScreenSpace(view);
        // Opening progress: 0 with panelX at 0 and 1 at -bgW, so the dimming fades in as the panel
        // slides.
        const float t = panelX / -bgW;
        const gr::Color dim = s.backgroundDimmingColor;
        const gr::Color faded(dim.red(), dim.green(), dim.blue(), dim.alpha() * t);
        if (faded.alpha() > 0) context->fillRect(faded.toARGB(), 0, 0, screenW, screenH, 0);
    }

    // Scales the background to the wanted share of the screen height: factor 0.8, H = 1000 and bgH
    // = 500 give 1.6.
    scale = s.backgroundHeightFactor * H / bgH;
    // Splits the remaining height so that top to bottom margin equals the ratio: with 200 pixels
    // left and a ratio of 3, the top gets 200 / (1/3 + 1) = 150 and the bottom 50.
    panelY = (H - s.backgroundHeightFactor * H) / (1 / s.backgroundTopBottomMarginRatio + 1);
    // The translation is in panel units and is multiplied by the scale later, so the pixel values
    // W and panelY are divided by it first.
    view.translation[0] = W / scale + panelX;
    view.translation[1] = panelY / scale;
    view.scale[0] = view.scale[1] = scale;

    drawAtPivot(context, a.handle, 0, 0);
    const int count = a.notificationCount();
    if (count >= 1) {
        drawAtPivot(context, a.bubble, 0, 0);
        // Centre of the bubble relative to its pivot: a width of 40 with the pivot at 10 gives 10.
        const float cx = static_cast<float>(a.bubble->getWidth() / 2 - a.bubble->getPivotX());
        const float cy = static_cast<float>(a.bubble->getHeight() / 2 - a.bubble->getPivotY());
        a.countFont->draw(context, lang::toString(count), CENTRED, cx, cy, 1, 1);
    }

    if (open) {
        drawAtPivot(context, a.background, 0, 0);
        const gr::Rect clip = view.clipRect;
        // Left edge of the background in pixels. Clipping there keeps icons of neighbouring pages
        // from showing beside the panel; the clamp keeps the conversion to int in range.
        const float left = W + (panelX - static_cast<float>(a.background->getPivotX())) * scale;
        view.clipRect = gr::Rect(static_cast<int>(std::clamp(left, -32000.0f, 32000.0f)), 0, screenW, screenH);
        drawIcons();
        view.clipRect = clip;
        drawPageDots();
        // Decorations are numbered from 1 without gaps, as the first missing number ends the loop.
        for (int i = 1;; ++i) {
            const game::Sprite* decoration = a.findSprite(s.decorationBase + lang::toString(i), false);
            if (!decoration) break;
            drawAtPivot(context, decoration, 0, 0);
        }
        if (storeSheetShown) {
            setScreenSpace(view);
            context->fillRect(STORE_VEIL, 0, 0, screenW, screenH, 0);
        }
    }
    context->setDrawState(saved);
}

// Applies the view's translation and scale by hand, because the icons are drawn to explicit screen
// corners. The overlays go through drawAtPivot and stay in panel units.
void VeltraShelf::Impl::drawIcons() {
    static const math::float4 pressedColors[4] = {
        {127, 127, 127, 255}, {127, 127, 127, 255}, {127, 127, 127, 255}, {127, 127, 127, 255}};
    const gr::DrawState& view = context->getDrawState();
    for (const Product& product : assets->products) {
        const game::Sprite* icon = assets->findSprite(product.icon, false);
        const game::Sprite* shown = assets->iconOf(product);
        // The rectangle comes from the base icon even when another sprite is shown, so each
        // install state fills the same area, the one isIconPressed tests.
        const float left = (product.x + view.translation[0] - static_cast<float>(icon->getPivotX())) * scale;
        const float top = (product.y + view.translation[1] - static_cast<float>(icon->getPivotY())) * scale;
        const float right = left + static_cast<float>(icon->getWidth()) * scale;
        const float bottom = top + static_cast<float>(icon->getHeight()) * scale;
        const math::float2 corners[4] = {{left, top}, {right, top}, {left, bottom}, {right, bottom}};
        if (isIconPressed(product))
            shown->draw(context, math::Transform(), corners, pressedShader.get(), pressedColors);
        else
            shown->draw(context, math::Transform(), corners, nullptr, nullptr);
        if (product.installState == Product::NOT_INSTALLED)
            drawAtPivot(context, assets->downloadOverlay, product.x, product.y);
        else if (product.installState == Product::UPDATE_AVAILABLE)
            drawAtPivot(context, assets->updateOverlay, product.x, product.y);
    }
}

// Draws one dot per page, and none when there is a single page.
void VeltraShelf::Impl::drawPageDots() {
    if (lastPage <= 0) return;
    const Assets& a = *assets;
    const float bgW = static_cast<float>(a.background->getWidth());
    const float pitch = a.settings.pageDotSpacing * static_cast<float>(a.pageDot->getWidth());
    // Finds the page nearest to the scroll position, counting down from -1 for the first page.
    // With bgW = 1000, a scroll of -400 gives trunc(-0.9) - 1 = -1 and page 0, while -600 gives
    // trunc(-1.1) - 1 = -2 and page 1. The bounds here and below keep a drag past either end on
    // the last or first dot.
    const int k = std::max(truncate((scroll + pageDrag - bgW * 0.5f) / bgW) - 1, -lastPage - 1);
    const int current = std::max(-k - 1, 0);
    // Centres the row: three pages with a pitch of 50 on a width of 1000 start at 425, less the
    // background's pivot.
    const float first = -static_cast<float>(a.background->getPivotX()) +
                        (bgW - static_cast<float>(lastPage + 1) * pitch) * 0.5f;
    for (int i = 0; i <= lastPage; ++i)
        drawAtPivot(context, i == current ? a.pageDotSelected : a.pageDot, first + static_cast<float>(i) * pitch, 0);
}

} // namespace veltrashelf
