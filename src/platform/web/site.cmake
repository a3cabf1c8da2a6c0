# Puts the web page together in SITE from the program's three files (in BUILT), the page's own
# files (in PAGE) and the icons (every file in ICONS):
#   cmake -DBUILT=dir -DPAGE=dir -DICONS=dir -DSITE=dir -P site.cmake
#
# The game's code and data and the page's script are named after their contents
# (xmarks.<hash>.wasm, page.<hash>.js, ...), so that a browser may keep them for good and a new
# build is new names: index.html, which names them, and the service worker are the two files a
# browser asks again. The worker gets the list of the site's files and a cache name made from
# their contents: any change to the game makes a new worker, which the browser installs.
cmake_minimum_required(VERSION 3.21)  # file(COPY_FILE), and @NAME@ read as it is written

foreach(setting BUILT PAGE ICONS SITE)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "site.cmake needs -D${setting}=...")
  endif()
endforeach()

# What the site held before goes: an old build's names would otherwise stay beside the new.
file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE})

function(named_by_content source stem extension out)
  file(SHA256 ${source} hash)
  string(SUBSTRING ${hash} 0 16 hash)
  set(name "${stem}.${hash}.${extension}")
  file(COPY_FILE ${source} ${SITE}/${name})
  set(${out} ${name} PARENT_SCOPE)
endfunction()

named_by_content(${BUILT}/xmarks.js xmarks js GAME_SCRIPT)
named_by_content(${BUILT}/xmarks.wasm xmarks wasm GAME_WASM)
named_by_content(${BUILT}/xmarks.data xmarks data GAME_DATA)

# The page's script knows the game's files by their build names.
file(READ ${PAGE}/page.js text)
string(REPLACE "@GAME_SCRIPT@" "${GAME_SCRIPT}" text "${text}")
string(REPLACE "@GAME_WASM@" "${GAME_WASM}" text "${text}")
string(REPLACE "@GAME_DATA@" "${GAME_DATA}" text "${text}")
file(WRITE ${SITE}/page.js.new "${text}")
named_by_content(${SITE}/page.js.new page js PAGE_SCRIPT)
file(REMOVE ${SITE}/page.js.new)

file(COPY_FILE ${PAGE}/manifest.webmanifest ${SITE}/manifest.webmanifest)
file(GLOB icons ${ICONS}/*)
file(COPY ${icons} DESTINATION ${SITE})

# The build's name: every file but the two that name the others, and those two's own sources.
file(GLOB files RELATIVE ${SITE} ${SITE}/*)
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

set(list "")
foreach(f index.html ${files})
  string(APPEND list "  \"./${f}\",\n")
endforeach()
file(READ ${PAGE}/sw.js text)
string(REPLACE "@VERSION@" "${version}" text "${text}")
string(REPLACE "@FILES@\n" "${list}" text "${text}")
file(WRITE ${SITE}/sw.js "${text}")
