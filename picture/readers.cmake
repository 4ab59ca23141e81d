target_sources(scalvern_picture PRIVATE
  BitmapHeader.h BitmapHeader.cpp
  BmpReader.h BmpReader.cpp
  IconReader.h IconReader.cpp
  JpegErrorManager.h JpegErrorManager.cpp
  JpegReader.h JpegReader.cpp
  LittleEndianReader.h
  PictureBuffer.h PictureBuffer.cpp
)
