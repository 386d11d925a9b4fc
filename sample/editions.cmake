# Writes the editions file: the shipped one, then the sample disc's line with the
# digest of the data track just built. Written beside and renamed, so a reader never
# sees half a file.
file(READ ${SOURCE} text)
file(SHA1 ${DATA} digest)
string(APPEND text "sample ${PRODUCT} ${digest}\n")
file(WRITE ${OUT}.tmp "${text}")
file(RENAME ${OUT}.tmp ${OUT})
