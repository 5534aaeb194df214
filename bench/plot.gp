# Throughput against file size: Morvane beside the peers and the floor.
# gnuplot -e "datafile='plot.dat'; outfile='bench.png'; machine='...'" bench/plot.gp
# datafile columns: MB, morvane-cli, node, python, cat, in-process (MB/s).
if (!exists("datafile")) datafile = "plot.dat"
if (!exists("outfile")) outfile = "bench.png"
if (!exists("machine")) machine = ""

set terminal pngcairo size 860,560 enhanced font "sans,11"
set output outfile
set title "Rolling back Spine 3.8 skeletons: throughput by file size\n{/*0.8 ".machine."}"
set xlabel "input file size (MB)"
set ylabel "MB of input per second (log scale)"
set logscale xy
set grid xtics ytics mytics lc rgb "#dddddd"
set key inside right bottom box opaque
set xrange [0.7:150]
set datafile missing "NaN"
set style data linespoints
set arrow from graph 0, first 300 to graph 1, first 300 nohead lc rgb "#c03030" dt 3 lw 1.5
set label "goal: 300 MB/s" at graph 0.02, first 400 tc rgb "#c03030"

plot datafile using 1:5 title "cat > /dev/null (floor)" lw 2 pt 1 lc rgb "#888888" dt 2, \
     datafile using 1:6 title "Morvane stages, in-process" lw 2 pt 6 lc rgb "#6a9fd8", \
     datafile using 1:2 title "morvane-cli process" lw 3 pt 7 lc rgb "#1f4e9c", \
     datafile using 1:3 title "Node.js peer" lw 2 pt 5 lc rgb "#3c9a3c", \
     datafile using 1:4 title "Python peer" lw 2 pt 9 lc rgb "#d0822a"
