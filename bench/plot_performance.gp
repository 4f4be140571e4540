# Plots of the benchmark's TSV output (mellarin_render_bench --tsv FILE).
# Usage: gnuplot -e "data='bench.tsv'; outdir='docs'; machine='...'" bench/plot_performance.gp
set terminal pngcairo size 900,560 font "DejaVu Sans,10"
set logscale xy
set grid
set key top left
set ylabel "milliseconds per render call"
set datafile separator "\t"
set termoption noenhanced

set output outdir."/perf-triangles.png"
set title "Time against triangles (512 x 512, shadows on) - ".machine
set xlabel "triangles"
rows = "< awk -F'\t' '$3==262144 && $4==1' ".data
plot rows using 2:6 with linespoints lw 2 title "per-ray walk (scaled from a smaller picture)", \
     rows using 2:5 with linespoints lw 2 title "tiled renderer", \
     rows using 2:8 with linespoints lw 2 title "Embree 3, 1 thread, BVH build included"

set output outdir."/perf-pixels.png"
set title "Time against pixels (displaced sphere, 100820 triangles, shadows on) - ".machine
set xlabel "pixels"
rows = "< awk -F'\t' '$2==100820 && $4==1' ".data
plot rows using 3:6 with linespoints lw 2 title "per-ray walk (scaled from a smaller picture)", \
     rows using 3:5 with linespoints lw 2 title "tiled renderer", \
     rows using 3:8 with linespoints lw 2 title "Embree 3, 1 thread, BVH build included"
