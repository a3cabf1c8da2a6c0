# Puts the web page together in SITE from the programs' files (in BUILT: the game's three, and
# the two of the hints' worker and of the level editor's), the page's own files (in PAGE, the
# editor's in PAGE/edit), the icons (every file in ICONS) and the pictures the editor draws with
# (from ASSETS):
#   cmake -DBUILT=dir -DPAGE=dir -DICONS=dir -DASSETS=dir -DSITE=dir -P site.cmake
#
# The game's code and data and the page's script are named after their contents
# (xmarks.<hash>.wasm, page.<hash>.js, ...), so that a browser may keep them for good and a new
# build is new names: index.html, which names them, and the service worker are the two files a
# browser asks again. The worker gets the list of the site's files and a cache name made from
# their contents: any change to the game makes a new worker, which the browser installs.
cmake_minimum_required(VERSION 3.21)  # file(COPY_FILE), and @NAME@ read as it is written

foreach(setting BUILT PAGE ICONS ASSETS SITE)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "site.cmake needs -D${setting}=...")
  endif()
endforeach()

# What the site held before goes: an old build's names would otherwise stay beside the new.
file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE})

# `stem` may name a folder of the site ("edit/levels"); `out` is the name within that folder.
function(named_by_content source stem extension out)
  file(SHA256 ${source} hash)
  string(SUBSTRING ${hash} 0 16 hash)
  set(name "${stem}.${hash}.${extension}")
  file(COPY_FILE ${source} ${SITE}/${name})
  get_filename_component(name ${name} NAME)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# A page's script with the build's names put in for @NAME@, named after what it then holds.
function(script_named_by_content source stem out)
  file(READ ${source} text)
  foreach(name ${ARGN})
    string(REPLACE "@${name}@" "${${name}}" text "${text}")
  endforeach()
  file(WRITE ${SITE}/${stem}.new "${text}")
  named_by_content(${SITE}/${stem}.new ${stem} js name)
  file(REMOVE ${SITE}/${stem}.new)
  set(${out} ${name} PARENT_SCOPE)
endfunction()

named_by_content(${BUILT}/xmarks.js xmarks js GAME_SCRIPT)
named_by_content(${BUILT}/xmarks.wasm xmarks wasm GAME_WASM)
named_by_content(${BUILT}/xmarks.data xmarks data GAME_DATA)

# The hints' worker: its program and the page's worker script that runs it.
named_by_content(${BUILT}/hints.js hints js PROGRAM_SCRIPT)
named_by_content(${BUILT}/hints.wasm hints wasm PROGRAM_WASM)
script_named_by_content(${PAGE}/worker.js hints-worker HINTS_WORKER PROGRAM_SCRIPT PROGRAM_WASM)

# The page's script knows the game's files by their build names.
script_named_by_content(${PAGE}/page.js page PAGE_SCRIPT GAME_SCRIPT GAME_WASM GAME_DATA HINTS_WORKER)

# The level editor, at edit/: its page, its script, its worker and the worker's program, and
# the pictures of the tiles, the piece and the chest as the game draws them.
file(MAKE_DIRECTORY ${SITE}/edit)
named_by_content(${BUILT}/levels.js edit/levels js PROGRAM_SCRIPT)
named_by_content(${BUILT}/levels.wasm edit/levels wasm PROGRAM_WASM)
script_named_by_content(${PAGE}/worker.js edit/worker WORKER_SCRIPT PROGRAM_SCRIPT PROGRAM_WASM)
script_named_by_content(${PAGE}/edit/edit.js edit/edit EDIT_SCRIPT WORKER_SCRIPT)
file(READ ${PAGE}/edit/index.html text)
string(REPLACE "@EDIT_SCRIPT@" "${EDIT_SCRIPT}" text "${text}")
file(WRITE ${SITE}/edit/index.html "${text}")
file(COPY ${ASSETS}/tile DESTINATION ${SITE}/edit)
file(COPY ${ASSETS}/piece.svg ${ASSETS}/chest.svg DESTINATION ${SITE}/edit)

file(COPY_FILE ${PAGE}/manifest.webmanifest ${SITE}/manifest.webmanifest)
file(GLOB icons ${ICONS}/*)
file(COPY ${icons} DESTINATION ${SITE})

# The build's name: every file but the two that name the others, and those two's own sources.
file(GLOB_RECURSE files RELATIVE ${SITE} ${SITE}/*)
list(SORT files)
set(hashes "")
foreach(f ${files})
  file(SHA256 ${SITE}/${f} h)
  string(APPEND hashes "${h}")
endforeach()
foreach(source ${PAGE}/index.html ${PAGE}/sw.js)
  file(SHA256 ${source} h)
  string(APPEND hashes "${h}")
endforeach()
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 version)

file(READ ${PAGE}/index.html text)
foreach(name PAGE_SCRIPT GAME_SCRIPT GAME_WASM GAME_DATA)
  string(REPLACE "@${name}@" "${${name}}" text "${text}")
endforeach()
string(REPLACE "@VERSION@" "${version}" text "${text}")
file(WRITE ${SITE}/index.html "${text}")

# The worker keeps the game's files from the first visit, and the editor's once the editor
# has been opened (a child's phone never downloads the editor).
set(list "")
set(editor "  \"./edit/\",\n")
foreach(f index.html ${files})
  if(f MATCHES "^edit/")
    string(APPEND editor "  \"./${f}\",\n")
  else()
    string(APPEND list "  \"./${f}\",\n")
  endif()
endforeach()
file(READ ${PAGE}/sw.js text)
string(REPLACE "@VERSION@" "${version}" text "${text}")
string(REPLACE "@FILES@\n" "${list}" text "${text}")
string(REPLACE "@EDITOR_FILES@\n" "${editor}" text "${text}")
file(WRITE ${SITE}/sw.js "${text}")
