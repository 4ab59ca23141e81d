#pragma once

#include <QByteArrayView>

class MetafileDevice;

// Plays the records of a Windows metafile (everything after its META header)
// onto the device, stopping at the end record or the first record that does
// not fit the data.
void playWmf(QByteArrayView records, MetafileDevice &device);
