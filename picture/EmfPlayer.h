#pragma once

#include <QByteArrayView>

class MetafileDevice;

// Plays the records of an enhanced metafile (from its header record on) onto
// the device, stopping at the end record or the first record that does not
// fit the data. EMF+ records in comments are skipped and the GDI records drawn.
void playEmf(QByteArrayView data, MetafileDevice &device);
