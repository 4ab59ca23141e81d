scalvern_add_test(tst_readers SOURCES tst_readers.cpp LIBS scalvern_picture JPEG::JPEG)
scalvern_add_test(tst_testdata SOURCES tst_testdata.cpp LIBS scalvern_picture)
