version="1.0"
tags={
	"Gameplay"
}
name="Royal Court"
supported_version="1.37.*"
