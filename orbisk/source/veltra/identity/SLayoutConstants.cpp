/*
 * Holds one shared set of layout sizes, read through get(). On pads scaleForIdiom enlarges them by
 * half, 20 becoming 30, and it must run before views are built, because SGenderView takes its
 * sizes in the constructor.
 */
#include "veltra/identity/SLayoutConstants.h"

#include "veltra/ui/Screen.h"

namespace nbx {
namespace {

SLayoutConstants& constants() {
    static SLayoutConstants values;
    return values;
}

} // namespace

const SLayoutConstants& SLayoutConstants::get() {
    return constants();
}

void SLayoutConstants::scaleForIdiom() {
    static bool scaled = false;
    if (scaled) return;
    // Set before the idiom check, so the first call settles the matter; scaling twice would give
    // 2.25 times the size.
    scaled = true;
    if (ui::Screen::main().info().idiom != ui::Idiom::PAD) return;
    SLayoutConstants& c = constants();
    for (double* v : {&c.genderTitleInset, &c.genderContentInset, &c.textSize, &c.genderHeight, &c.genderSpacing,
                      &c.dateTitleInset, &c.doneTextSize, &c.closeSize, &c.titleTop, &c.titleHeight, &c.dateSpacing,
                      &c.genderGap, &c.doneGap, &c.termsGap, &c.privacyGap, &c.closeMargin})
        *v *= 1.5;
}

} // namespace nbx
