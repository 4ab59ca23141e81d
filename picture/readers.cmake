target_sources(scalvern_picture PRIVATE
  BmpReader.h BmpReader.cpp
  IconReader.h IconReader.cpp
  JpegReader.h JpegReader.cpp
  PictureBuffer.h PictureBuffer.cpp
)
