# Copies the prebuilt libraries (all CPU variants included) and llama.cpp's licence texts into
# the program folder. Arguments: FROM (the package's library folder), LICENSES (the unpacked
# source), OUT.
file(GLOB libraries ${FROM}/*.so)
if(NOT libraries)
  message(FATAL_ERROR "No llama.cpp libraries in ${FROM}")
endif()
file(MAKE_DIRECTORY ${OUT}/llama.cpp-licenses)
foreach(library ${libraries})
  get_filename_component(name ${library} NAME)
  file(COPY_FILE ${library} ${OUT}/${name} ONLY_IF_DIFFERENT)
endforeach()
file(COPY_FILE ${LICENSES}/LICENSE ${OUT}/llama.cpp-licenses/LICENSE ONLY_IF_DIFFERENT)
file(GLOB notices ${LICENSES}/licenses/*)
foreach(notice ${notices})
  get_filename_component(name ${notice} NAME)
  file(COPY_FILE ${notice} ${OUT}/llama.cpp-licenses/${name} ONLY_IF_DIFFERENT)
endforeach()
file(TOUCH ${OUT}/llama-runtime.stamp)
