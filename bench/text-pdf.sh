# Sourced by the benchmarks: text of our own, and PDFs made of it.
words=(the river ran quiet and deep past the old mill where the miller kept
  his books of grain and his letters from the town across the hills every
  morning he would count the sacks and write the numbers in a careful hand)
text_lines() { # count seed
  local n=$1 s=$2 i j line
  for ((i = 0; i < n; i++)); do
    line=""
    for ((j = 0; j < 7; j++)); do line+="${words[(i * 7 + j * 3 + s) % ${#words[@]}]} "; done
    echo "${line^}."
  done
}
make_pdf() { # out lines-per-page lines seed
  text_lines "$3" "$4" | enscript -q -B -L "$2" -o - | ps2pdf - "$1"
}
