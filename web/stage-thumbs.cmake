# Stages the thumbnails' program: its script, with its data named as the page's (the two are the
# same bytes, packed from the same files: the folder keeps one), and its code as it is.
# Run as: cmake -DFROM=DIR -DTO=DIR -P stage-thumbs.cmake
file(READ ${FROM}/velmora-thumbs.js script)
string(REPLACE "velmora-thumbs.data" "velmora.data" script "${script}")
file(WRITE ${TO}/velmora-thumbs.js "${script}")
file(COPY ${FROM}/velmora-thumbs.wasm DESTINATION ${TO})
