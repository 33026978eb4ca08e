# Writes the table of text_width.cpp from the Unicode Character Database:
#   awk -f unicode_widths.awk UnicodeData.txt EastAsianWidth.txt [emoji-data.txt]
# Each line of the output is "{first, last, columns}," for a run of code
# points drawn in 0 or 2 columns; every other code point takes 1.
#   0: combining marks (Mn, Me), format characters (Cf) but the soft hyphen,
#      which terminals draw, and the Hangul jungseong and jongseong, which
#      join the syllable before them.
#   2: East Asian Wide and Fullwidth, and emoji drawn as emoji by default.
# A mark inside a wide block (the ideographic tone marks) stays 0.
function hex(text,    value, i, digit) {
    value = 0
    text = toupper(text)
    for (i = 1; i <= length(text); ++i) {
        digit = index("0123456789ABCDEF", substr(text, i, 1)) - 1
        if (digit < 0) break
        value = value * 16 + digit
    }
    return value
}
function trim(text) {
    gsub(/^[ \t]+|[ \t]+$/, "", text)
    return text
}
# The range "0300..036F" or the one code point "0300" into first and last.
function read_range(text) {
    text = trim(text)
    split(text, bounds, /\.\./)
    first = hex(bounds[1])
    last = (2 in bounds) ? hex(bounds[2]) : first
    delete bounds
}
function mark(columns,    point) {
    for (point = first; point <= last; ++point)
        if (!(point in zero) || columns == 0) {
            if (columns == 0) zero[point] = 1
            width[point] = columns
        }
}
BEGIN {
    FS = ";"
    print "// Derived from the Unicode Character Database and modified: only the runs"
    print "// of code points that take 0 or 2 columns, written by unicode_widths.awk."
}
/^[ \t]*#/ || /^[ \t]*$/ { next }
FILENAME ~ /UnicodeData/ {
    category = $3
    if (category != "Mn" && category != "Me" && category != "Cf") next
    point = hex($1)
    if (point == 173) next
    first = last = point
    # A range of the file is two lines, "<..., First>" and "<..., Last>".
    if ($2 ~ /, First>$/) { range_start = point; next }
    if ($2 ~ /, Last>$/) first = range_start
    mark(0)
    next
}
FILENAME ~ /EastAsianWidth/ {
    property = trim($2)
    sub(/[ \t]*#.*/, "", property)
    if (property != "W" && property != "F") next
    read_range($1)
    mark(2)
    next
}
FILENAME ~ /emoji-data/ {
    property = $2
    sub(/[ \t]*#.*/, "", property)
    if (trim(property) != "Emoji_Presentation") next
    read_range($1)
    mark(2)
    next
}
END {
    first = 4448; last = 4607  # U+1160..U+11FF
    mark(0)
    run_start = -1
    for (point = 0; point <= 1114112; ++point) {
        columns = (point in width) ? width[point] : 1
        if (run_start >= 0 && (columns != run_columns || point == 1114112)) {
            printf "{0x%04X, 0x%04X, %d},\n", run_start, point - 1, run_columns
            run_start = -1
        }
        if (run_start < 0 && columns != 1) {
            run_start = point
            run_columns = columns
        }
    }
}
