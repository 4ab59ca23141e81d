scalvern_add_test(tst_jpegwriter
  SOURCES tst_jpegwriter.cpp
  LIBS scalvern_picture JPEG::JPEG)
