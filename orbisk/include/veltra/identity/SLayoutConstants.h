#pragma once

namespace nbx {

// Layout constants of the age query and its gender row, in points. scaleForIdiom multiplies them
// by 1.5 on a pad, once per process.
struct SLayoutConstants {
    double genderTitleInset = 8;
    double genderContentInset = 10;
    double textSize = 12;
    double genderHeight = 22;
    double genderSpacing = 10;
    double dateTitleInset = 20;
    double doneTextSize = 18;
    double closeSize = 30;
    double titleTop = 114;
    double titleHeight = 34;
    double dateSpacing = 6;
    double genderGap = 8;
    double doneGap = 10;
    double termsGap = 10;
    double privacyGap = 6;
    double closeMargin = 6;

    static const SLayoutConstants& get();
    // The first call on a pad scales every value; later calls change nothing.
    static void scaleForIdiom();
};

} // namespace nbx
