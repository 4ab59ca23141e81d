#pragma once

#include "picture/LittleEndianReader.h"

// One metafile record or header, read as every other little-endian structure
// of the picture files is.
class MetafileReader : public LittleEndianReader
{
public:
    using LittleEndianReader::LittleEndianReader;
};
