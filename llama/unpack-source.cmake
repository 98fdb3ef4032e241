# Unpacks from llama.cpp's git bundle only what compiling the completion tool needs, and the
# licence texts. Arguments: GIT, BUNDLE, DEST.
set(PATHS tools/completion common include ggml/include LICENSE licenses)
set(repo ${DEST}.git)
file(REMOVE_RECURSE ${DEST} ${repo})
file(MAKE_DIRECTORY ${DEST})
execute_process(COMMAND ${GIT} clone --quiet --bare ${BUNDLE} ${repo} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GIT} --git-dir=${repo} archive --format=tar -o ${DEST}/source.tar HEAD ${PATHS}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf source.tar WORKING_DIRECTORY ${DEST} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${repo} ${DEST}/source.tar)
file(TOUCH ${DEST}/unpacked.stamp)
