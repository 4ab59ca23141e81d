# The metafile player: WMF and EMF records drawn on QPainter.
target_sources(scalvern_picture PRIVATE
  GdiRecords.h
  GdiPlayer.h GdiPlayer.cpp
  MetafileReader.h
  MetafileDevice.h MetafileDevice.cpp MetafileClip.cpp MetafileShapes.cpp MetafileText.cpp
  MetafileDib.h MetafileDib.cpp
  MetafileBudget.h
  MetafileRegion.h MetafileRegion.cpp
  WmfPlayer.h WmfPlayer.cpp
  EmfPlayer.h EmfPlayer.cpp
)
# Code-point tables of the symbol and dingbat fonts.
target_sources(scalvern_picture PRIVATE SymbolFonts.h SymbolFonts.cpp)
# Raster operations: the device's named and ternary ones and its per-pixel work.
target_sources(scalvern_picture PRIVATE RasterOp.h RasterOp.cpp MetafileRaster.cpp)
