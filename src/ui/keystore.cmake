# Remembered API keys in the desktop's credential store, shared by the
# window and the command-line tool. Included from src/ui/CMakeLists.txt, and
# usable from src/CMakeLists.txt so that the command-line tool has it also
# when the window is not built.
if(NOT TARGET tarvel_keystore)
  find_package(Qt6 REQUIRED COMPONENTS Core)
  find_package(Qt6Keychain REQUIRED)
  add_library(tarvel_keystore STATIC ${CMAKE_CURRENT_LIST_DIR}/keystore.cpp ${CMAKE_CURRENT_LIST_DIR}/keystore.h)
  target_include_directories(tarvel_keystore PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tarvel_keystore PUBLIC Qt6::Core qt6keychain)
endif()
