VERSION 1
CONFIG W:\bin\striped.cfg
ID 1
REFERENCE CON_TEXT
DESCRIPTION "Console texts of the engine"
COUNT 2
INDEX 0
{
REFERENCE DUMP_USAGE
TEXT_LANGUAGE1 "usage: condump <filename>"
TEXT_LANGUAGE2 "utilisation : condump <fichier>"
}
INDEX 1
{
REFERENCE SKIPPING
TEXT_LANGUAGE1 "Skipping cinematic..."
TEXT_LANGUAGE2 "Cinematique passee..."
}
