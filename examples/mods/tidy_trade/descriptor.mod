version="1.0"
tags={
	"Gameplay"
}
name="Tidy Trade"
supported_version="1.37.*"
