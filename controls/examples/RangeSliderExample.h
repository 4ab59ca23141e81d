#pragma once

class QWidget;

// Fills Window with range sliders in every thumb style and on both tick sides, horizontal
// (positions 20..70 of 0..100) and vertical (10..40 of 0..50), and a label that shows the
// positions of the one last changed.
void buildRangeSliderExample(QWidget &window);
