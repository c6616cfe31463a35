# The release metadata the program reads from its installed `core` folder:
# release_record.json (the current release) and release_history.json (the
# release document around it, with the record's SHA-256). The notes come
# from release/notes.json; the version is the embedded one.
function(vantrel_write_release_metadata out_dir)
  set(notes_file "${PROJECT_SOURCE_DIR}/release/notes.json")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${notes_file}")
  file(READ "${notes_file}" notes)
  if(VANTREL_PACKAGED)
    set(edition "public")
  else()
    set(edition "internal")
  endif()

  set(record "{}")
  string(JSON record SET "${record}" "version" "\"${VANTREL_VERSION}\"")
  string(JSON record SET "${record}" "notes" "${notes}")
  file(WRITE "${out_dir}/release_record.json.tmp" "${record}\n")
  configure_file("${out_dir}/release_record.json.tmp" "${out_dir}/release_record.json" COPYONLY)
  file(REMOVE "${out_dir}/release_record.json.tmp")
  file(SHA256 "${out_dir}/release_record.json" record_sha256)

  set(doc "{}")
  string(JSON doc SET "${doc}" "schema_version" "1")
  string(JSON doc SET "${doc}" "current_version" "\"${VANTREL_VERSION}\"")
  string(JSON doc SET "${doc}" "edition" "\"${edition}\"")
  string(JSON doc SET "${doc}" "current_record_sha256" "\"${record_sha256}\"")
  string(JSON doc SET "${doc}" "current_release" "${record}")
  string(JSON doc SET "${doc}" "releases" "{}")
  string(JSON doc SET "${doc}" "releases" "${VANTREL_VERSION}" "${record}")
  file(WRITE "${out_dir}/release_history.json.tmp" "${doc}\n")
  configure_file("${out_dir}/release_history.json.tmp" "${out_dir}/release_history.json" COPYONLY)
  file(REMOVE "${out_dir}/release_history.json.tmp")
endfunction()
