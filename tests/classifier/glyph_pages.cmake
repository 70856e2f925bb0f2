# Rendered glyph pages and the database trained from them, shared by the
# classifier's page checks and the classifier and line-pass benchmarks:
# compiled once, in whichever of the two folders is configured first.
if(NOT TARGET classifier_glyph_pages AND TARGET pagerender_lib)
  add_library(classifier_glyph_pages STATIC
    ${CMAKE_CURRENT_LIST_DIR}/glyph_harvest.cpp ${CMAKE_CURRENT_LIST_DIR}/glyph_database.cpp)
  target_include_directories(classifier_glyph_pages PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(classifier_glyph_pages PUBLIC qel_core pagerender_lib)
  scrivix_warnings(classifier_glyph_pages)
endif()
