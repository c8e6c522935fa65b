# Standard 14 metrics, base encodings, the Adobe glyph list and the predefined CJK CMaps for
# src/pdf/fonts.cpp, generated at build time from Debian's fonts-urw-base35, python3-fonttools and
# poppler-data (scripts/setup.sh installs them). Shared by the main build and the fuzz build.
set(ORVANE_URW_AFM_DIR /usr/share/fonts/type1/urw-base35 CACHE PATH "AFM files of fonts-urw-base35")
# The predefined CJK CMaps of Debian's poppler-data, compiled in deflated.
set(ORVANE_POPPLER_CMAP_DIR /usr/share/poppler/cMap CACHE PATH "Predefined CMaps of poppler-data")
if(NOT IS_DIRECTORY ${ORVANE_POPPLER_CMAP_DIR}/Adobe-Japan1)
  message(FATAL_ERROR "No predefined CMaps at ORVANE_POPPLER_CMAP_DIR=${ORVANE_POPPLER_CMAP_DIR}: "
    "install poppler-data (scripts/setup.sh) or point ORVANE_POPPLER_CMAP_DIR at its cMap folder")
endif()
# Debian's python3 first: fontTools is installed for it, not for a python3 found elsewhere on PATH.
find_program(ORVANE_PYTHON3 NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ORVANE_PYTHON3)
  find_program(ORVANE_PYTHON3 NAMES python3 REQUIRED)
endif()
execute_process(COMMAND ${ORVANE_PYTHON3} -c "import fontTools.agl"
  RESULT_VARIABLE ORVANE_FONTTOOLS_MISSING OUTPUT_QUIET ERROR_QUIET)
if(ORVANE_FONTTOOLS_MISSING)
  message(FATAL_ERROR "${ORVANE_PYTHON3} cannot import fontTools: install python3-fonttools (scripts/setup.sh)")
endif()

# Adds the generated tables to `target`; `root` is the repository's top folder.
function(orvane_add_font_tables target root)
  set(afms)
  foreach(afm NimbusSans-Regular NimbusSans-Bold NimbusSans-Italic NimbusSans-BoldItalic
      NimbusRoman-Regular NimbusRoman-Bold NimbusRoman-Italic NimbusRoman-BoldItalic
      NimbusMonoPS-Regular NimbusMonoPS-Bold NimbusMonoPS-Italic NimbusMonoPS-BoldItalic
      StandardSymbolsPS D050000L)
    list(APPEND afms ${ORVANE_URW_AFM_DIR}/${afm}.afm)
  endforeach()
  set(output ${CMAKE_BINARY_DIR}/generated/pdf/font_tables.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${ORVANE_PYTHON3} ${root}/scripts/gen_font_tables.py --afm-dir ${ORVANE_URW_AFM_DIR} --output ${output}
    DEPENDS ${root}/scripts/gen_font_tables.py ${afms}
    COMMENT "Generating font tables"
    VERBATIM)
  target_sources(${target} PRIVATE ${output})

  file(GLOB_RECURSE cmaps ${ORVANE_POPPLER_CMAP_DIR}/*)
  set(cmap_output ${CMAKE_BINARY_DIR}/generated/pdf/cjk_cmaps.cpp)
  add_custom_command(OUTPUT ${cmap_output}
    COMMAND ${ORVANE_PYTHON3} ${root}/scripts/gen_cjk_cmaps.py --cmap-dir ${ORVANE_POPPLER_CMAP_DIR} --output ${cmap_output}
    DEPENDS ${root}/scripts/gen_cjk_cmaps.py ${cmaps}
    COMMENT "Generating predefined CMaps"
    VERBATIM)
  target_sources(${target} PRIVATE ${cmap_output})
endfunction()
