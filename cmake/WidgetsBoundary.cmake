# Only ui/ and app/ may use Qt Widgets. The plain libraries have no Qt include path, so an
# #include of a Widgets header fails to compile there; this check also refuses a configuration in
# which one of them links Qt at all, directly or through another library. The document libraries may
# use Qt's painting and files but not its widgets: they link neither Qt Widgets nor a Qt library that
# brings it (Print Support does), nor ui/.

# Every library `target` links, directly or through the libraries it links. With FOLLOW_IMPORTED the
# walk also goes through imported libraries (Qt's own), whose links may be wrapped in $<LINK_ONLY:...>.
function(selvo_collect_links target out)
    cmake_parse_arguments(arg "FOLLOW_IMPORTED" "" "" ${ARGN})
    set(seen "${${out}}")
    get_target_property(imported ${target} IMPORTED)
    set(links "")
    if(NOT imported)
        get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(ilinks ${target} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS links ilinks)
        if(lib MATCHES "^\\$<LINK_ONLY:(.+)>$")
            set(lib "${CMAKE_MATCH_1}")
        endif()
        if(NOT lib OR lib IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${lib})
        if(TARGET ${lib})
            get_target_property(lib_imported ${lib} IMPORTED)
            if(NOT lib_imported OR arg_FOLLOW_IMPORTED)
                if(arg_FOLLOW_IMPORTED)
                    selvo_collect_links(${lib} seen FOLLOW_IMPORTED)
                else()
                    selvo_collect_links(${lib} seen)
                endif()
            endif()
        endif()
    endforeach()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Refuses the configuration when one of TARGETS links a library whose name matches PATTERN, saying
# what only the other libraries may do (RULE). FOLLOW_IMPORTED also walks through imported libraries.
function(selvo_forbid_links)
    cmake_parse_arguments(arg "FOLLOW_IMPORTED" "PATTERN;RULE" "TARGETS" ${ARGN})
    foreach(target IN LISTS arg_TARGETS)
        if(NOT TARGET ${target})
            continue()
        endif()
        set(all "")
        if(arg_FOLLOW_IMPORTED)
            selvo_collect_links(${target} all FOLLOW_IMPORTED)
        else()
            selvo_collect_links(${target} all)
        endif()
        foreach(lib IN LISTS all)
            if(lib MATCHES "${arg_PATTERN}")
                message(FATAL_ERROR "${target} links ${lib}: ${arg_RULE}")
            endif()
        endforeach()
    endforeach()
endfunction()

function(selvo_forbid_qt)
    selvo_forbid_links(PATTERN "^Qt[0-9]*::" RULE "only ui/ and app/ may use Qt" TARGETS ${ARGN})
endfunction()

function(selvo_forbid_widgets)
    selvo_forbid_links(FOLLOW_IMPORTED PATTERN "^(Qt[0-9]*::(Widgets|PrintSupport)|selvo_ui)$"
                       RULE "only ui/ and the program's window may use Qt Widgets" TARGETS ${ARGN})
endfunction()
