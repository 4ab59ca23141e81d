scalvern_add_test(tst_metafile
  SOURCES tst_metafile.cpp MetafileBuilder.h PixelProbes.h
  LIBS scalvern_picture)
scalvern_add_test(tst_metafilefiles
  SOURCES tst_metafilefiles.cpp
  LIBS scalvern_picture)

# Not a test: renders every metafile under a folder to PNG for a visual check.
add_executable(render_metafiles render_metafiles.cpp)
target_link_libraries(render_metafiles PRIVATE scalvern_picture)
scalvern_add_test(tst_metafilefidelity
  SOURCES tst_metafilefidelity.cpp MetafileBuilder.h PixelProbes.h
  LIBS scalvern_picture)
scalvern_add_test(tst_metafilebounds
  SOURCES tst_metafilebounds.cpp MetafileBuilder.h HostileMetafiles.h
  LIBS scalvern_picture)
