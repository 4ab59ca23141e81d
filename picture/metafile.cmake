# The metafile player: WMF and EMF records drawn on QPainter.
target_sources(scalvern_picture PRIVATE
  MetafileReader.h
  MetafileDevice.h MetafileDevice.cpp
  MetafileDib.h MetafileDib.cpp
  MetafileBudget.h
  MetafileRegion.h MetafileRegion.cpp
  WmfPlayer.h WmfPlayer.cpp
  EmfPlayer.h EmfPlayer.cpp
)
