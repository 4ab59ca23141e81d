#pragma once

#include "controls/ZvRangeSlider.h"

#include <memory>

// A slider on its own, not yet shown: range 0..100 on a track of `length` pixels that the
// owner's event dictates, positions 20 and 70.
inline std::unique_ptr<TzvRangeSlider> sliderOnTrack(int length)
{
    auto slider = std::make_unique<TzvRangeSlider>();
    slider->OnGetRullerLength = [length](QObject *, int &value) { value = length; };
    slider->SetMax(100);
    slider->SetMaxPosition(70);
    slider->SetMinPosition(20);
    return slider;
}
