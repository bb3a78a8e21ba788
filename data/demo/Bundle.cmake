# kestra_demo_bundle(<target>): the demo game's content packed into the program's bundle (data/ beside
# it). Scripts, levels and the game-service configuration become encrypted archives under the build's
# data key; the sprite sheet, images and sounds are copied; the bitmap font is converted once for each name the
# game draws with. The build's keys go into the bundle's Info.json.
set(KESTRA_DEMO_CONTENT ${CMAKE_CURRENT_LIST_DIR})

# kestra_demo_packed_files(<variable> <content folder>): the files of the content that become archives,
# relative to it. Scripts and levels go by pattern, so that a new one is packed without a line here.
function(kestra_demo_packed_files variable src)
  file(GLOB_RECURSE files RELATIVE ${src} CONFIGURE_DEPENDS ${src}/scripts/*.lua ${src}/levels/*.json
       ${src}/levels/*.lua)
  list(SORT files)
  set(${variable} ${files} kestra/gamerservices/config.json PARENT_SCOPE)
endfunction()

function(kestra_demo_bundle target)
  set(src ${KESTRA_DEMO_CONTENT})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/data)
  kestra_demo_packed_files(packed ${src})
  # The engine's resources read sprite sheet descriptions, images and sounds as they are.
  set(copied images/demo.json images/demo.png fonts/demo-font.png audio/hit.wav audio/launch.wav audio/break.ogg
      audio/splash.ogg)
  set(outputs "")
  foreach(file IN LISTS packed)
    add_custom_command(OUTPUT ${out}/${file}
                       COMMAND datapack --key-file ${KESTRA_DATA_KEY_FILE} pack ${src}/${file} ${out}/${file}
                       DEPENDS datapack ${src}/${file} ${KESTRA_DATA_KEY_FILE}
                       COMMENT "Packing demo ${file}" VERBATIM)
    list(APPEND outputs ${out}/${file})
  endforeach()
  foreach(file IN LISTS copied)
    add_custom_command(OUTPUT ${out}/${file}
                       COMMAND ${CMAKE_COMMAND} -E copy ${src}/${file} ${out}/${file}
                       DEPENDS ${src}/${file} VERBATIM)
    list(APPEND outputs ${out}/${file})
  endforeach()
  foreach(font FONT_BASIC FONT_BODY)
    add_custom_command(OUTPUT ${out}/fonts/${font}.fnt
                       COMMAND datapack font ${src}/fonts/demo.font.json ${out}/fonts/${font}.fnt
                       DEPENDS datapack ${src}/fonts/demo.font.json VERBATIM)
    list(APPEND outputs ${out}/fonts/${font}.fnt)
  endforeach()
  add_custom_target(${target}_data DEPENDS ${outputs})
  add_dependencies(${target} ${target}_data)

  set(info ${CMAKE_CURRENT_BINARY_DIR}/${target}-game-Info.json)
  file(CONFIGURE OUTPUT ${info} CONTENT
       "{\"identifier\": \"org.kestra.demo\", \"displayName\": \"Kestra Demo\", \"version\": \"1.0\",
 \"urlSchemes\": [\"kestrademo\"],
 \"KESTRA_DATA_KEY\": \"${KESTRA_DATA_KEY}\", \"KESTRA_SAVE_KEY\": \"${KESTRA_SAVE_KEY}\",
 \"KESTRA_CLIENT_SECRET\": \"${KESTRA_CLIENT_SECRET}\", ${KESTRA_STORE_KEY_FIELDS},
 \"KESTRA_STORAGE_KEY\": \"${KESTRA_STORAGE_KEY}\",
 \"KESTRA_ANALYTICS_API_KEY\": \"${KESTRA_ANALYTICS_API_KEY}\"}\n")
  # After the shell's own Info.json, which has only the engine's store keys.
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy ${info} $<TARGET_FILE_DIR:${target}>/data/Info.json
                     VERBATIM)
endfunction()
