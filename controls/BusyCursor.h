#pragma once

// Shows the busy cursor over all the program's windows while long work runs
// (a load, a render, a redraw, a save). A scope guard: the outermost guard
// sets the override cursor and its end restores it, whether the work ended
// normally or by an exception; guards nested inside it add no level, so the
// application's override cursor stack stays balanced.
class TBusyCursor
{
public:
    TBusyCursor();
    ~TBusyCursor();
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;

    // True while some guard is alive: long work is running.
    static bool active();

private:
    static int s_depth;
};
