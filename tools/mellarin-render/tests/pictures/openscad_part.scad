color("red") cube([20,10,5]);
translate([0,0,5]) color("blue") cylinder(h=15, r=3, $fn=24);
