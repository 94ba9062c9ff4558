# Bar chart of the side-by-side real-time factors: gnuplot -e "data='peers.dat'; out='peers.png'" chart.gp
set terminal pngcairo size 1100,560 font "DejaVu Sans,10"
set output out
set title "Real-time factor on one core (seconds of audio per CPU second, higher is cheaper)"
set style data histograms
set style histogram clustered gap 1
set style fill solid 0.85 border -1
set boxwidth 0.9
set logscale y
set yrange [1:*]
set grid ytics
set ylabel "x real time (log scale)"
set xtics rotate by -20 left
set key top left
plot data using 2:xtic(1) title columnheader(2), \
     '' using 3 title columnheader(3), \
     '' using 4 title columnheader(4), \
     '' using 5 title columnheader(5)
