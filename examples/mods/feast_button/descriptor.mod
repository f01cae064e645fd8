version="1.0"
tags={
	"Gameplay"
}
name="Feast Button"
supported_version="1.37.*"
