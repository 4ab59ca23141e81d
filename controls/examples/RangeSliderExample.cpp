#include "controls/examples/RangeSliderExample.h"

#include <QLabel>
#include <QWidget>

#include "controls/ZvRangeSlider.h"

void buildRangeSliderExample(QWidget &window)
{
    auto *status = new QLabel(&window);
    const auto report = [status](QObject *sender) {
        const auto *s = static_cast<TzvRangeSlider *>(sender);
        status->setText(QStringLiteral("%1 .. %2").arg(s->MinPosition()).arg(s->MaxPosition()));
    };

    // A new slider's positions are 0..10. Each position is clamped against the other as it
    // stands, so the upper one is raised first; setting the lower one first would stop it at 10.
    const TzvThumbStyle styles[] = {rsStandard, rsTriangle, rsCorner, rsArrow};
    const TzvTickStyle sides[] = {rsBottomRight, rsTopLeft};
    int row = 0;
    for (const TzvThumbStyle style : styles) {
        for (const TzvTickStyle side : sides) {
            auto *h = new TzvRangeSlider(&window);
            h->SetThumbStyle(style);
            h->SetTickStyle(side);
            h->OnGetRullerLength = [](QObject *, int &value) { value = 300; };
            h->SetMax(100);
            h->SetMaxPosition(70);
            h->SetMinPosition(20);
            h->move(10, 10 + row * 40);
            h->OnChange = report;

            auto *v = new TzvRangeSlider(&window);
            v->SetOrientation(rsVertical);
            v->SetThumbStyle(style);
            v->SetTickStyle(side);
            v->OnGetRullerLength = [](QObject *, int &value) { value = 250; };
            v->SetMax(50);
            v->SetMaxPosition(40);
            v->SetMinPosition(10);
            v->move(400 + row * 40, 10);
            v->OnChange = report;
            ++row;
        }
    }
    status->setGeometry(10, 10 + row * 40, 360, 24);
    window.resize(400 + row * 40 + 20, 10 + row * 40 + 40);
}
