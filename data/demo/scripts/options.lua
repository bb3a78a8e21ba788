-- Start options of the demo: flags only.
releaseBuild = false
showEditor = false
cloudFeaturesEnabled = false
iapEnabled = false
