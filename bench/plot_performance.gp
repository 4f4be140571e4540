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
spheres = "< awk -F'\t' '$3==262144 && $4==1 && $1 ~ /^(bunny|sphere-[0-9]+)$/' ".data
lumpy = "< awk -F'\t' '$3==262144 && $4==1 && $1 ~ /^lumpy-[0-9]+$/' ".data
plot spheres using 2:6 with linespoints lw 2 title "per-ray walk (scaled from a smaller picture)", \
     spheres using 2:5 with linespoints lw 2 title "triangle-major renderer (bunny, spheres)", \
     spheres using 2:8 with linespoints lw 2 title "Embree 3 at its fastest (bunny, spheres)", \
     lumpy using 2:5 with linespoints lw 2 dt 2 title "triangle-major renderer (lumpy meshes)", \
     lumpy using 2:8 with linespoints lw 2 dt 2 title "Embree 3 at its fastest (lumpy meshes)"

set output outdir."/perf-pixels.png"
set title "Time against pixels (100k triangles, shadows on) - ".machine
set xlabel "pixels"
rows = "< awk -F'\t' '$1==\"sphere-100820\" && $4==1' ".data
lumpy = "< awk -F'\t' '$1 ~ /^lumpy-[0-9]+$/ && $2 > 50000 && $2 < 500000 && $4==1' ".data
plot rows using 3:6 with linespoints lw 2 title "per-ray walk (sphere, scaled from a smaller picture)", \
     rows using 3:5 with linespoints lw 2 title "triangle-major renderer (sphere)", \
     rows using 3:8 with linespoints lw 2 title "Embree 3 at its fastest (sphere)", \
     lumpy using 3:5 with linespoints lw 2 dt 2 title "triangle-major renderer (lumpy mesh)", \
     lumpy using 3:8 with linespoints lw 2 dt 2 title "Embree 3 at its fastest (lumpy mesh)"

set output outdir."/perf-ratio.png"
set title "Time relative to Embree 3 at its fastest (shadows on; below 1: faster) - ".machine
unset logscale x
set logscale y
set yrange [0.1:10]
set xlabel ""
set ylabel "library time / Embree time (fastest configuration)"
set style data histogram
set style histogram clustered gap 1
set style fill solid 0.8
set boxwidth 0.9
set xtics rotate by -30 left
rows256 = "< awk -F'\t' '$4==1 && $3==65536 {print $1\"\t\"$5/$8}' ".data
rows512 = "< awk -F'\t' '$4==1 && $3==262144 {print $5/$8}' ".data
rows1024 = "< awk -F'\t' '$4==1 && $3==1048576 {print $5/$8}' ".data
plot rows256 using 2:xtic(1) title "256 x 256", \
     rows512 using 1 title "512 x 512", \
     rows1024 using 1 title "1024 x 1024", \
     1 with lines lw 1 lc rgb "black" notitle
