version="1.0"
tags={
	"Gameplay"
}
name="Drill Ideas"
supported_version="1.37.*"
