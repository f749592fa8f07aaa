# Bar chart of the median times that bench/run.sh measured: call with data=... output=...
set terminal pngcairo size 960,540 font "sans,11"
set output output
set title "Spell checking the King James Bible (median wall time, log scale; lower is faster)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set format y "%g s"
set yrange [0.001:*]
set grid ytics
set xtics rotate by -25 nomirror
set key top left
set datafile separator "\t"
plot data using 2:xtic(1) title "Bible" lc rgb "#3366aa", \
     '' using 3 title "ten Bibles" lc rgb "#dd8833"
