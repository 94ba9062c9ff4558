# Run after JUCE's helper has written the LV2 bundle's Turtle: mends what the
# LV2 specifications' validator refuses in it and names the plug-in's class.
#   cmake -DBUNDLE=<folder> -DURI=<plug-in URI> -DEMAIL=<address> -P Lv2Turtle.cmake
# Each change must find the text it mends, so a new JUCE that writes other
# Turtle stops the build here instead of shipping it unchecked.

function(mend file old new)
    file(READ "${BUNDLE}/${file}" text)
    string(FIND "${text}" "${old}" at)
    if(at EQUAL -1)
        string(FIND "${text}" "${new}" done)
        if(done EQUAL -1)
            message(FATAL_ERROR "${file}: expected text not found:\n${old}")
        endif()
        return()
    endif()
    string(REPLACE "${old}" "${new}" text "${text}")
    file(WRITE "${BUNDLE}/${file}" "${text}")
endfunction()

set(tab "\t")
set(doap_project "<http://usefulinc.com/ns/doap#Project>")

# Hosts file the plug-in under compressors; as a doap:Project it may carry
# the maintainer and release that the framework writes.
mend(manifest.ttl "<${URI}>\n${tab}a lv2:Plugin ;" "<${URI}>\n${tab}a lv2:Plugin , lv2:CompressorPlugin , ${doap_project} ;")
mend(dsp.ttl "${tab}a lv2:Plugin ;\n${tab}doap:name" "${tab}a lv2:Plugin , lv2:CompressorPlugin , doap:Project ;\n${tab}doap:name")

# Port properties belong to ports: the Enable switch is a parameter, which
# hosts show as a switch when its values are booleans.
mend(dsp.ttl "rdfs:label \"Enable\" ;\n${tab}rdfs:range atom:Float ;" "rdfs:label \"Enable\" ;\n${tab}rdfs:range atom:Bool ;")
mend(dsp.ttl "${tab}lv2:portProperty lv2:enumeration , lv2:toggled ;\n" "")

# A mailbox is a mailto: address.
mend(dsp.ttl "foaf:mbox <${EMAIL}>" "foaf:mbox <mailto:${EMAIL}>")

# The window's resize features: noUserResize is a feature, not extension
# data, and the options interface is extension data, not a feature.
mend(ui.ttl "${tab}${tab}opts:interface ,\n${tab}${tab}ui:noUserResize ,\n${tab}${tab}ui:resize ;"
            "${tab}${tab}opts:interface ,\n${tab}${tab}ui:resize ;")
mend(ui.ttl "${tab}${tab}ui:noUserResize ,\n${tab}${tab}opts:interface ,\n${tab}${tab}opts:options ;"
            "${tab}${tab}ui:noUserResize ,\n${tab}${tab}opts:options ;")

# The one program's preset stores the program number under a property of the
# plug-in's own, which needs defining.
file(READ "${BUNDLE}/manifest.ttl" manifest)
if(NOT manifest MATCHES "<${URI}:Program>\n${tab}a ")
    file(APPEND "${BUNDLE}/manifest.ttl"
        "\n<${URI}:Program>\n${tab}a <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n"
        "${tab}rdfs:label \"Program\" ;\n${tab}rdfs:comment \"The plug-in's program number.\" .\n")
endif()
